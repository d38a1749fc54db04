/*
 * Runs one output: Post queues messages under m_mutex, and a worker thread takes them one at a
 * time, passes them to the sender and tells the listener what traffic came of each record. Handle
 * gets that traffic by comparing the sender's counters before and after, while TellLate reports a
 * held ball that went out in between. Interrupt raises the stop flags and stops the sender; Stop
 * then joins the worker, which tells the remaining shot records as Stopped and ends with
 * OnOutputStopped.
 */
#include "outputs/Output.h"

#include <chrono>
#include <deque>
#include <utility>

namespace sevrin {
namespace {

// The counters only make sense as differences: 10 messages sent before and 12 after give 2 for
// this record. The connection state is taken as it is afterwards.
SenderTraffic Since(const SenderTraffic& before, const SenderTraffic& after) {
    return {after.connected, after.messagesSent - before.messagesSent,
            after.messagesDropped - before.messagesDropped,
            after.messagesAccepted - before.messagesAccepted,
            after.messagesRefused - before.messagesRefused};
}

bool Any(const SenderTraffic& t) {
    return t.messagesSent + t.messagesDropped + t.messagesAccepted + t.messagesRefused > 0;
}

}  // namespace

Output::Output(std::uint64_t id, OutputConfig config, std::unique_ptr<IModeSend> sender,
               IOutputListener& listener, OutputOptions options)
    : m_id(id),
      m_config(std::move(config)),
      m_options(options),
      m_listener(listener),
      m_sender(std::move(sender)),
      m_queue(options.queueCapacity) {
    m_sender->SetChangeHandler([this] { m_listener.OnOutputChanged(); });
    // Started last, when every member the worker uses is ready.
    m_worker = std::thread(&Output::Work, this);
}

Output::~Output() {
    Stop();
    // The handler captures this, so it is detached before the sender is torn down.
    m_sender->SetChangeHandler({});
    m_sender.reset();
}

Output::Posted Output::Post(const OutputMessage& message) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return Posted::Stopped;
        if (!m_queue.Push(message)) return Posted::Full;
        m_waiting.store(m_queue.Size());
        // If the worker is not asleep, it still has to take m_mutex and check the queue before it
        // can wait, so it finds this message without a notify.
        wake = m_sleeping;
    }
    // A worker that is still looking needs no system call to see it.
    if (wake) m_changed.notify_one();
    return Posted::Queued;
}

void Output::Interrupt() {
    // Raised before the sender is stopped, so that a send which returns because of the stop is
    // already reported with stopping set.
    m_stopRequested.store(true);
    m_sender->Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock: otherwise the worker could check its condition, miss the notify and
        // sleep on.
        m_stopping = true;
    }
    m_changed.notify_all();
}

void Output::Stop() {
    Interrupt();
    // Several threads may call Stop, yet a thread can be joined only once; the later callers wait
    // here until the join is done. The worker itself, and so a listener's callback on it, must not
    // call this.
    std::call_once(m_joined, [this] {
        if (m_worker.joinable()) m_worker.join();
    });
}

OutputState Output::State() const {
    OutputState state;
    state.id = m_id;
    state.name = m_config.name;
    state.kind = m_config.kind;
    // Asked before m_mutex is taken, so that the queue's lock is not held during a call into the
    // sender.
    state.sender = m_sender->Status();
    std::lock_guard<std::mutex> lock(m_mutex);
    state.queued = m_queue.Size();
    state.statusDropped = m_queue.StatusDropped();
    return state;
}

bool Output::Take(OutputMessage& message) {
    const auto until = std::chrono::steady_clock::now() + m_options.spin;
    while (m_waiting.load() == 0 && !m_stopRequested.load() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleeping = true;
    m_changed.wait(lock, [this] { return m_stopping || !m_queue.Empty(); });
    m_sleeping = false;
    // Stopping wins over waiting messages; they stay in the queue for Work to report.
    if (m_stopping) return false;
    message = *m_queue.Pop();
    m_waiting.store(m_queue.Size());
    return true;
}

void Output::Work() {
    OutputMessage message;
    while (Take(message)) Handle(message);

    // What is still queued never goes out: the program gets nothing on the
    // way out.
    std::deque<OutputMessage> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left = m_queue.TakeAll();
        m_waiting.store(0);
    }
    TellLate();
    const bool connected = m_sender->Traffic().connected;
    for (const OutputMessage& m : left) {
        if (!m.IsShotRecord()) continue;
        OutputResult result;
        result.output = m_id;
        result.shot = m.shot;
        result.what = OutputResult::What::Stopped;
        result.connectedBefore = connected;
        result.stopping = true;
        m_listener.OnOutputResult(result);
    }
    m_listener.OnOutputStopped(m_id);
}

void Output::Handle(const OutputMessage& message) {
    using Kind = OutputMessage::Kind;
    if (message.kind == Kind::Heartbeat || message.kind == Kind::Ready) {
        if (message.kind == Kind::Heartbeat) {
            m_sender->SendHeartbeat();
        } else {
            m_sender->SendReady(message.ready);
        }
        TellLate();
        return;
    }
    const SenderTraffic before = m_sender->Traffic();
    if (message.kind == Kind::Ball) {
        m_sender->SendBallData(message.ball);
    } else {
        m_sender->SendClubData(message.club);
    }
    const SenderTraffic after = m_sender->Traffic();
    // A ball held before this record went out alone meanwhile: it is told
    // first, for its own shot.
    TellLate();
    // Changed only after TellLate, which still needs the previous ball's shot: when ball 8 arrives
    // while ball 7 is held, the late traffic is told for shot 7.
    if (message.kind == Kind::Ball) m_heldShot = message.shot;

    OutputResult result;
    result.output = m_id;
    result.shot = message.shot;
    result.what = message.kind == Kind::Ball ? OutputResult::What::Ball : OutputResult::What::Club;
    result.connectedBefore = before.connected;
    result.stopping = m_stopRequested.load();
    result.traffic = Since(before, after);
    // A ball the sender holds for its club tells nothing yet when the shot
    // before it is done with here: its club (or the next record) will. Not
    // telling it keeps this thread off the bridge's locks, which the other
    // outputs want at this very moment, between a ball and its club.
    const bool ballBefore = m_ballBefore;
    m_ballBefore = message.kind == Kind::Ball;
    // After a club, a ball that causes no traffic on a live connection stays untold. A second ball
    // in a row is told even without traffic, because m_ballBefore is then true.
    if (message.kind == Kind::Ball && !ballBefore && result.connectedBefore && !result.stopping &&
        !Any(result.traffic)) {
        return;
    }
    m_listener.OnOutputResult(result);
}

void Output::TellLate() {
    const SenderTraffic late = m_sender->TakeLateBallTraffic();
    if (!Any(late) || m_heldShot == 0) return;
    OutputResult result;
    result.output = m_id;
    result.shot = m_heldShot;
    result.what = OutputResult::What::Late;
    result.connectedBefore = late.connected;
    result.stopping = m_stopRequested.load();
    result.traffic = late;
    m_listener.OnOutputResult(result);
}

}  // namespace sevrin
