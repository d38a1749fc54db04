/*
 * A bounded first-in, first-out queue that favours shot records: when places run short, waiting
 * heartbeats and outdated readiness are dropped, but never a queued ball or club. A ball also
 * reserves a place for the club that follows it. There is no locking here, so the owner must guard
 * each call.
 */
#include "outputs/OutputQueue.h"

#include <algorithm>

namespace sevrin {

using Kind = OutputMessage::Kind;

// May return with less room than asked for, so Push checks again afterwards. Heartbeats go first,
// the oldest before the others, then readiness.
void OutputQueue::MakeRoom(std::size_t need, bool newReady) {
    while (Free() < need) {
        auto victim =
            std::find_if(m_messages.begin(), m_messages.end(),
                         [](const OutputMessage& m) { return m.kind == Kind::Heartbeat; });
        if (victim == m_messages.end()) {
            // Only the newest readiness tells the program anything.
            const auto newest =
                std::find_if(m_messages.rbegin(), m_messages.rend(),
                             [](const OutputMessage& m) { return m.kind == Kind::Ready; });
            victim = std::find_if(m_messages.begin(), m_messages.end(),
                                  [](const OutputMessage& m) { return m.kind == Kind::Ready; });
            // With two readiness messages waiting, the older goes and the newer stays. A single
            // one goes only when a newer one is being pushed.
            if (victim != m_messages.end() && !newReady && &*victim == &*newest) {
                victim = m_messages.end();
            }
        }
        if (victim == m_messages.end()) return;
        m_messages.erase(victim);
        ++m_statusDropped;
    }
}

bool OutputQueue::Push(const OutputMessage& message) {
    switch (message.kind) {
        case Kind::Heartbeat:
        case Kind::Ready:
            MakeRoom(1, message.kind == Kind::Ready);
            if (Free() < 1) {
                ++m_statusDropped;
                return false;
            }
            break;
        case Kind::Ball:
            // The ball before it gets no club any more.
            m_clubReserved = false;
            MakeRoom(2, false);
            // One place for the ball and one for its club; with a single place left the ball is
            // refused, and nothing is reserved.
            if (Free() < 2) return false;
            m_clubReserved = true;
            break;
        case Kind::Club:
            // The reservation serves one club, without a check for room; a further club has to
            // find its own place below.
            if (m_clubReserved) {
                m_clubReserved = false;
                break;
            }
            MakeRoom(1, false);
            if (Free() < 1) return false;
            break;
    }
    m_messages.push_back(message);
    return true;
}

std::optional<OutputMessage> OutputQueue::Pop() {
    if (m_messages.empty()) return std::nullopt;
    OutputMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
}

std::deque<OutputMessage> OutputQueue::TakeAll() {
    std::deque<OutputMessage> all;
    all.swap(m_messages);
    m_clubReserved = false;
    return all;
}

}  // namespace sevrin
