/*
 * Turns the bridge's status and shot reports into bus messages, and sends them to the clients of a
 * hosted hub and to the hubs it dials. Calls from the bridge's threads are filtered, copied and
 * posted to m_loop. On that thread a shot passes through the settle queue, may be held while its
 * delivery is pending, is begun under a fresh key and ended under the same key. Messages coming in
 * on the same thread decide who holds the session role and whose turn hints count. Start must run
 * the loop before anything listens or dials, and Stop ends the loop last, since the closing runs
 * on it.
 */
#include "frp/FrpEndpoint.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/FrpListen.h"
#include "platform/FileAccess.h"
#include "platform/UserFolders.h"

namespace sevrin {
namespace {

constexpr const char* kActorIdFileName = "frp-actor-id";

// Exactly 16 lowercase hex digits pass. An id in capitals or with a trailing space is refused, and
// LoadOrCreateActorId then writes a new one over it.
bool IsActorId(const std::string& text) {
    if (text.size() != 16) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The simulator's own words for its last refusal (GSPro's), for alerts.
// Each output's last error from its program, in the outputs' order; the
// simulator's alone when the status has no output rows.
std::vector<std::string> OutputErrors(const BridgeStatus& status) {
    // A sender without GSPro gives an empty string rather than nothing, so entry i of the result
    // stays output i. BusSees compares the lists whole.
    const auto error = [](const SenderStatus& sender) {
        return sender.gspro ? sender.gspro->lastError : std::string();
    };
    if (status.outputs.empty()) return {error(status.sender)};
    std::vector<std::string> errors;
    for (const OutputStatus& output : status.outputs) errors.push_back(error(output.sender));
    return errors;
}

}  // namespace

FrpEndpointOptions FrpEndpointOptions::ListeningOn(const FrpListen& listen,
                                                   std::string actorIdFile) {
    FrpEndpointOptions options;
    options.hub.address = listen.address;
    options.hub.port = listen.port;
    options.actorIdFile = std::move(actorIdFile);
    return options;
}

FrpEndpointOptions FrpEndpointOptions::From(const FrpSettings& settings, std::string actorIdFile) {
    // With no listen setting the hub still gets FrpListen's default address and port; it is the
    // listen flag set next that keeps Start from opening them.
    FrpEndpointOptions options =
        ListeningOn(settings.listen.value_or(FrpListen{}), std::move(actorIdFile));
    options.listen = settings.listen.has_value();
    options.connect = settings.connect;
    options.hub.maxClients = settings.maxClients;
    options.hub.allowOrigins = settings.allowOrigins;
    options.hub.hostNames = settings.hostNames;
    return options;
}

// Nothing runs or connects yet. The id is settled first because the actor message and the uplinks
// are built with it, and m_actor is made from an empty status so that State() has something to
// give before the first real status comes.
FrpEndpoint::FrpEndpoint(FrpEndpointOptions options)
    : m_options(std::move(options)),
      m_actorId(m_options.actorIdFile.empty() ? FrpMessages::NewActorId()
                                              : LoadOrCreateActorId(m_options.actorIdFile)),
      m_loop(m_options.hub.belowNormalPriority),
      m_actor(FrpMessages::Actor(m_actorId, BridgeStatus{}, m_options.session)),
      m_session(m_options.session),
      m_turn(m_options.turn),
      m_holdsSession(m_options.session) {
    for (const FrpUrl& url : m_options.connect) {
        FrpUplinkOptions uplink = m_options.uplink;
        uplink.url = url;
        uplink.hostedActorId = m_actorId;
        // Taken before the push, so it is the place the new link will have. The handler captures
        // this index because the link's pointer does not exist while its own handlers are being
        // built.
        const std::size_t index = m_uplinks.size();
        m_uplinks.push_back(std::make_unique<FrpUplink>(
            m_loop, uplink,
            FrpUplink::Handlers{
                // Who it is, then what the others hold: the protocol's connect.
                [this] {
                    std::vector<std::string> hello = State();
                    hello.push_back(FrpMessages::Sync(m_actorId));
                    return hello;
                },
                [this, index](const FrpInbound& inbound, const std::string& text) {
                    HandleMessage(inbound, text, [this, index](const std::vector<std::string>& m) {
                        m_uplinks[index]->Answer(m);
                    });
                },
                [this] { Changed(); }}));
    }
}

// After an explicit Stop() this does nothing more: the loop no longer runs, and Stop returns at
// once.
FrpEndpoint::~FrpEndpoint() {
    Stop();
}

std::string FrpEndpoint::DefaultActorIdFile() {
    const std::string folder = platform::UserFolders::Current().state;
    // An empty path makes the constructor take a new id for this run instead of reading a file.
    if (folder.empty()) return {};
    return Utf8Text(Utf8Path(folder) / kActorIdFileName);
}

std::string FrpEndpoint::OpenNetworkLine(const std::string& where) {
    return "FRP on " + where +
           " has no authentication: anyone on that network can read the shots and send to the bus";
}

std::string FrpEndpoint::LoadOrCreateActorId(const std::string& path) {
    {
        // The stream lives only in this block, so the file is closed before it is replaced below;
        // Windows can refuse to replace a file that is still open.
        std::ifstream file(Utf8Path(path), std::ios::binary);
        std::string text;
        if (file && std::getline(file, text)) {
            // The file is read in binary, so a line ending of CR LF leaves its CR here, and the id
            // would fail the length check with 17 characters.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (IsActorId(text)) return text;
        }
    }
    // Reached when the file is missing, empty or holds something other than an id; the old content
    // is then replaced.
    const std::string id = FrpMessages::NewActorId();
    std::error_code ignored;
    std::filesystem::create_directories(Utf8Path(path).parent_path(), ignored);
    std::string error;
    if (!platform::ReplaceFileContents(path, id + "\n", error)) {
        Log::Err("FRP actor id file " + path + ": " + error +
                 "; other programs will see a new actor at every start");
    }
    return id;
}

// Tries ports upward from the one asked for and sets m_hub only for a hub that started, so a null
// m_hub means "not listening" everywhere else.
bool FrpEndpoint::Listen() {
    FrpHubOptions options = m_options.hub;
    options.hostedActorId = m_actorId;
    // Kept const and copied into each hub tried, so a failed port leaves the handlers whole for
    // the next.
    const FrpHub::Handlers handlers{
        [this] { return State(); },
        [this](std::uint64_t client, const FrpInbound& inbound, const std::string& text) {
            HandleMessage(inbound, text, [this, client](const std::vector<std::string>& m) {
                m_hub->Answer(client, m);
            });
        },
        [this](int clients) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_clients = clients;
            }
            Changed();
        },
        m_options.http};
    const int first = options.port;
    // Port 0 takes a free one: nothing to try after it.
    const int tries = first == 0 ? 1 : std::max(1, m_options.portTries);
    std::string error;
    for (int i = 0; i < tries && first + i <= 65535; ++i) {
        options.port = first + i;
        auto hub = std::make_unique<FrpHub>(m_loop, options, handlers);
        bool inUse = false;
        if (hub->Start(error, &inUse)) {
            if (i > 0) {
                Log::Err("FRP: port " + std::to_string(first) + " on " + options.address +
                         " is in use (another FRP program?); took " +
                         std::to_string(hub->Port()) + " instead");
            }
            m_hub = std::move(hub);
            return true;
        }
        // Only a taken port is worth another try; an address that is not valid would fail the same
        // way on the next one.
        if (!inUse) break;
    }
    const std::string where = options.address + ":" + std::to_string(first);
    const std::string ports =
        tries > 1 ? " to " + std::to_string(std::min(65535, first + tries - 1)) : std::string();
    Log::Err("FRP: cannot listen on " + where + ports + " (" + error + "); shots are " +
             (m_uplinks.empty() ? "not shared" : "shared with the hubs it dials only"));
    return false;
}

bool FrpEndpoint::Start() {
    if (m_started) return true;
    std::string error;
    // The hub and the links share this loop, and a hub given a loop from outside does not start it
    // itself.
    if (!m_loop.Start(error)) {
        Log::Err("FRP: cannot start its thread (" + error + "); shots are not shared");
        return false;
    }
    m_started = true;
    // Failing to listen is not the end: the links are still started, and Start gives up only when
    // there are none.
    if (m_options.listen && Listen()) {
        Log::Out("FRP: sharing readiness and shots on " + Url());
        FrpListen listen;
        listen.address = m_options.hub.address;
        if (!listen.IsLoopback()) {
            // Port() rather than the option, since Listen may have taken a later port.
            Log::Err(OpenNetworkLine(m_options.hub.address + ":" + std::to_string(Port())));
        }
    }
    for (const auto& uplink : m_uplinks) {
        Log::Out("FRP: sharing readiness and shots with the hub " + uplink->Url());
        uplink->Start();
    }
    if (!m_hub && m_uplinks.empty()) {
        m_loop.Stop();
        return false;
    }
    // The actor is sent again even when unchanged, as the sign that the bridge is still there.
    // Forget runs even when nobody expired, so the session role is looked at again at each beat.
    m_loop.Every(m_options.heartbeat, [this] {
        Publish({m_actor});
        // The others' silence counts in heartbeats: checked at ours.
        Forget(m_roles.Expire(FrpSessionRole::Clock::now()));
    });
    return true;
}

// Begins closing the hub and all links before waiting for one of them. The settle queue is emptied
// by a post made ahead of the hub's own, so a finished shot waiting there is not cut off by the
// goodbye.
void FrpEndpoint::Stop() {
    if (!m_started || !m_loop.Running()) return;
    // The last shot goes out before the goodbye.
    m_loop.Post([this] { Settled(); });
    const std::vector<std::string> last{FrpMessages::ActorRemoved(m_actorId)};
    if (m_hub) m_hub->BeginStop(last);
    for (const auto& uplink : m_uplinks) uplink->BeginStop(last);
    // One wait for all of them, so that the stop takes one close's time.
    const auto deadline = std::chrono::steady_clock::now() + m_options.hub.closeWait;
    if (m_hub) m_hub->WaitStopped(deadline);
    for (const auto& uplink : m_uplinks) uplink->WaitStopped(deadline);
    m_loop.Stop();
}

std::string FrpEndpoint::Url() const {
    if (!m_hub) return {};
    // The port comes from the hub, not the options: if 9000 was asked for and 9001 taken, the URL
    // says 9001.
    return "ws://" + m_options.hub.address + ":" + std::to_string(m_hub->Port()) +
           m_options.hub.path;
}

std::vector<FrpEndpoint::HubState> FrpEndpoint::Hubs() const {
    std::vector<HubState> hubs;
    // The list of links is filled in the constructor and not changed after, so walking it needs no
    // lock.
    for (const auto& uplink : m_uplinks) hubs.push_back({uplink->Url(), uplink->StateText()});
    return hubs;
}

void FrpEndpoint::Publish(const std::vector<std::string>& messages) {
    if (m_hub) m_hub->Publish(messages);
    for (const auto& uplink : m_uplinks) uplink->Publish(messages);
}

int FrpEndpoint::Clients() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clients;
}

std::optional<FrpEndpoint::TurnHints> FrpEndpoint::Hints() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hints;
}

void FrpEndpoint::SetChangeHandler(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = std::move(changed);
}

// The handler is copied under the lock and called without it. It may well ask for Hints() or
// Clients(), which take the same mutex and would deadlock if it were still held.
void FrpEndpoint::Changed() {
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_changed;
    }
    if (changed) changed();
}

// Runs on the caller's thread and drops a status that changes nothing on the bus. The comparison
// is with the last status handed over, not the last received; the first one has nothing to compare
// with and goes through.
void FrpEndpoint::OnStatusChanged(const BridgeStatus& status) {
    bool actorChanged = true;
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        if (m_handedOver) {
            if (!BusSees(*m_handedOver, status)) return;
            actorChanged = !FrpMessages::SameActor(*m_handedOver, status);
        }
        m_handedOver = status;
    }
    // The status is captured by value, because the caller's reference need not outlive this call.
    m_loop.Post([this, status, actorChanged] { HandleStatus(status, actorChanged); });
}

// Of the delivery only "pending or not" counts, as StartShot makes no finer distinction. Leaving
// Pending must get through, since that is what begins a held ball before its timer does; a change
// between two other states alone is dropped.
bool FrpEndpoint::BusSees(const BridgeStatus& before, const BridgeStatus& now) {
    const auto held = [](const BridgeStatus& s) {
        return s.lastShot.delivery == ShotReport::Delivery::Pending;
    };
    return !FrpMessages::SameActor(before, now) || before.hasShot != now.hasShot ||
           !(IdentityOf(before.lastShot) == IdentityOf(now.lastShot)) ||
           before.lastShot.test != now.lastShot.test || held(before) != held(now) ||
           OutputErrors(before) != OutputErrors(now);
}

// The post comes first because the settle queue belongs to the loop's thread. A shot's end then
// queues behind its start, which goes through the same queue.
void FrpEndpoint::OnShotComplete(const ShotReport& shot) {
    m_loop.Post([this, shot] { Settle([this, shot] { HandleShotComplete(shot); }); });
}

void FrpEndpoint::Settle(std::function<void()> work) {
    // Work runs at once only when nothing is queued, or it would overtake what came before it.
    if (m_options.shotSettle.count() <= 0 && m_settling.empty()) {
        work();
        return;
    }
    m_settling.push_back(std::move(work));
    // Only the first entry arms the timer. With a settle of 2 ms, work queued at 0 ms and at 1 ms
    // both runs at 2 ms, so later work may wait less than the full time.
    if (m_settling.size() == 1) m_loop.After(m_options.shotSettle, [this] { Settled(); });
}

void FrpEndpoint::Settled() {
    // Work queued meanwhile runs too, in order: one wake for a burst.
    while (!m_settling.empty()) {
        // Moved out and popped before it runs, as the work may change the queue. A timer that
        // fires after Stop has emptied the queue finds nothing to do.
        const std::function<void()> work = std::move(m_settling.front());
        m_settling.pop_front();
        work();
    }
}

FrpEndpoint::ShotIdentity FrpEndpoint::IdentityOf(const ShotReport& shot) {
    return ShotIdentity{shot.time, shot.hasBall, shot.shotNumber};
}

void FrpEndpoint::HandleStatus(const BridgeStatus& status, bool actorChanged) {
    // Refreshed even when the actor is unchanged, since the alerts sent at a shot's end are made
    // from these.
    m_outputErrors = OutputErrors(status);
    if (actorChanged) {
        m_device = status.device.info;
        m_status = status;
        std::string actor = FrpMessages::Actor(m_actorId, status, m_session);
        // The texts are compared too, so a status that differs but reads the same on the bus sends
        // nothing. m_actor is also what heartbeats and State() send.
        if (actor != m_actor) {
            m_actor = std::move(actor);
            Publish({m_actor});
        }
    }
    // A ball in: its shot starts on the bus once the simulator has it; the
    // club may follow.
    const ShotReport& shot = status.lastShot;
    const ShotIdentity identity = IdentityOf(shot);
    if (!m_statusSeen) {
        // Sharing turned on in a running bridge: shots from before stay
        // off the bus, the one still open included.
        m_statusSeen = true;
        // Marking it finished makes both StartShot and HandleShotComplete pass over it.
        if (status.hasShot) m_lastFinished = identity;
        return;
    }
    // A shot without a ball is not begun from a status; if it completes that way,
    // HandleShotComplete begins and ends it in one go.
    if (!status.hasShot || shot.test || !shot.hasBall) return;
    Settle([this, shot] { StartShot(shot); });
}

void FrpEndpoint::StartShot(const ShotReport& shot) {
    const ShotIdentity identity = IdentityOf(shot);
    // The same shot comes again with each later status, so one that is open or was the last to
    // finish is ignored.
    if ((m_open && m_open->identity == identity) || m_lastFinished == identity) return;
    if (shot.delivery == ShotReport::Delivery::Pending) {
        Hold(shot);
    } else {
        // If this is the held ball, now delivered, Begin drops the held copy and uses this newer
        // report.
        Begin(shot);
    }
}

void FrpEndpoint::Hold(const ShotReport& shot) {
    if (m_held && IdentityOf(*m_held) == IdentityOf(shot)) return;
    // Another ball came before the one held was begun: that one goes first.
    if (m_held) Begin(*m_held);
    m_held = shot;
    // The timer carries the identity so that it cannot begin a later ball. With a wait of 250 ms,
    // ball A held at 0 ms and ball B at 100 ms: A is begun at 100, A's timer at 250 finds B and
    // does nothing, and B's own fires at 350.
    m_loop.After(m_options.heldBallWait, [this, identity = IdentityOf(shot)] {
        if (m_held && IdentityOf(*m_held) == identity) Begin(*m_held);
    });
}

// Opens a shot and leaves m_open set, which HandleShotComplete relies on. With A held and B
// beginning, the bus gets A begun, A ended with an empty report, then B begun.
void FrpEndpoint::Begin(ShotReport shot) {
    if (m_held) {
        // A ball held before this one is begun first, so that it is not lost.
        const ShotReport held = *m_held;
        // Cleared before the inner call, which therefore finds nothing held and goes no deeper.
        m_held.reset();
        if (!(IdentityOf(held) == IdentityOf(shot))) Begin(held);
    }
    // A shot still open when another begins was completed without a word
    // reaching here; its finished goes out first.
    if (m_open) {
        Publish(FrpMessages::ShotEnded(m_actorId, m_open->key, ShotReport{}));
    }
    // The key is made once here and used again for the shot's end, which ties the two together for
    // the receivers.
    m_open = OpenShot{IdentityOf(shot), {FrpMessages::NewUuid(), FrpMessages::ShotNumber(shot)}};
    Publish(FrpMessages::ShotBegun(m_actorId, m_open->key, shot, m_device));
}

void FrpEndpoint::HandleShotComplete(const ShotReport& shot) {
    if (shot.test) return;
    const ShotIdentity identity = IdentityOf(shot);
    if (m_lastFinished == identity) return;
    // Covers a shot never begun on the bus, or still held: its start goes out first, so an end is
    // not sent without one.
    if (!m_open || !(m_open->identity == identity)) Begin(shot);
    Publish(FrpMessages::ShotEnded(m_actorId, m_open->key, shot));
    m_lastFinished = identity;
    m_open.reset();
    // A venue's screen sees a bay in trouble.
    const std::vector<std::string> alerts = FrpMessages::Alerts(m_actorId, shot, m_outputErrors);
    if (!alerts.empty()) Publish(alerts);
}

// The answer callback hides whether a hub's client or a dialled hub is asking. Kinds not named
// here are ignored, and so is golfer.select while another program holds the session.
void FrpEndpoint::HandleMessage(const FrpInbound& inbound, const std::string& text,
                                const std::function<void(const std::vector<std::string>&)>& answer) {
    // Another program may speak under the bridge's id: never the bridge's own.
    if (inbound.from == m_actorId) return;
    if (inbound.kind == "bus.sync") {
        // Only the asker: everyone else has the state already.
        answer(State());
    } else if (inbound.kind == "bus.actor") {
        const std::optional<FrpActorNotice> notice = FrpInbound::ReadActor(text);
        if (!notice) return;
        // The roles learn of the notice before Forget or UpdateRole asks them who holds the
        // session.
        m_roles.OnActor(inbound.from, notice->session, notice->heartbeat, notice->removed,
                        FrpSessionRole::Clock::now());
        if (notice->removed) {
            Forget({inbound.from});
        } else {
            UpdateRole();
        }
    } else if (inbound.kind == "golfer.turn") {
        const std::optional<TurnHints> hints = FrpInbound::ReadTurn(text);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hints = hints;
        }
        // A turn that cannot be read clears the hints and their owner together. The owner needs no
        // lock because only the loop's thread uses it.
        m_hintsFrom = hints ? inbound.from : std::string();
        Changed();
    } else if (inbound.kind == "golfer.select" && m_session) {
        Select(inbound, text);
    }
}

std::vector<std::string> FrpEndpoint::State() const {
    std::vector<std::string> state{m_actor};
    if (m_session) state.push_back(FrpMessages::Turn(m_actorId, m_turn));
    return state;
}

void FrpEndpoint::Forget(const std::vector<std::string>& actors) {
    bool hintsGone = false;
    for (const std::string& actor : actors) hintsGone = hintsGone || actor == m_hintsFrom;
    if (hintsGone) {
        // Its turn went with it: the bridge's own pick counts again.
        m_hintsFrom.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hints.reset();
        }
        Changed();
    }
    UpdateRole();
}

// Does nothing unless the role changes hands. With the session option off the bridge never takes
// it, whoever else is on the bus.
void FrpEndpoint::UpdateRole() {
    const bool session = m_options.session && !m_roles.HeldByOther();
    if (session == m_session) return;
    m_session = session;
    // The atomic copy is for HoldsSession() on other threads; m_session stays with the loop's
    // thread.
    m_holdsSession = session;
    // The actor message carries the session flag, so it is rebuilt from the last status kept and
    // sent ahead of the turn or its removal.
    m_actor = FrpMessages::Actor(m_actorId, m_status, m_session);
    Publish({m_actor, session ? FrpMessages::Turn(m_actorId, m_turn)
                              : FrpMessages::TurnRemoved(m_actorId)});
    if (session) Log::Out("FRP: no other session on the bus; the golfer's club is shared");
    else Log::Out("FRP: another program holds the session on the bus; its club counts");
}

void FrpEndpoint::Select(const FrpInbound& inbound, const std::string& text) {
    const FrpSelect select = FrpInbound::ReadSelect(text);
    // A command without its ref cannot be answered.
    if (select.ref.empty()) return;
    if (!select.valid) {
        Publish({FrpMessages::Reply(m_actorId, inbound.from, inbound.kind, select.ref,
                                    "bad_request")});
        return;
    }
    // Changes are made to a copy, and the mode is checked against the club already put in it. A
    // request for the putter with mode "full" is refused whole, leaving the old club in place.
    ClubInHand turn = m_turn;
    if (select.club) turn.club = *select.club;
    if (select.handedness) turn.handed = *select.handedness;
    // The mode follows the club: refused rather than taken and not kept.
    if (select.mode && *select.mode != FrpMessages::ModeOf(turn)) {
        Publish({FrpMessages::Reply(m_actorId, inbound.from, inbound.kind, select.ref,
                                    "not_allowed",
                                    "the mode follows the club: putting with the putter, else full")});
        return;
    }
    // Choosing what is already in hand changes nothing and calls no handler, but still gets its
    // reply below.
    if (turn != m_turn) {
        SetTurn(turn);
        std::function<void(const ClubInHand&)> selected;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            selected = m_selected;
        }
        if (selected) selected(turn);
    }
    // After the changed state, as the protocol has it.
    Publish({FrpMessages::Reply(m_actorId, inbound.from, inbound.kind, select.ref, "")});
}

void FrpEndpoint::SetTurn(const ClubInHand& turn) {
    if (turn == m_turn) return;
    // Stored even without the session role, so that UpdateRole can publish the current club when
    // the bridge takes the role.
    m_turn = turn;
    if (m_session) Publish({FrpMessages::Turn(m_actorId, m_turn)});
}

void FrpEndpoint::SetOwnTurn(ClubInHand turn) {
    // m_turn belongs to the loop's thread, so the pick is handed over. The select handler is not
    // called for it; that is for choices made over the bus.
    m_loop.Post([this, turn = std::move(turn)] { SetTurn(turn); });
}

void FrpEndpoint::SetSelectHandler(std::function<void(const ClubInHand&)> selected) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selected = std::move(selected);
}

}  // namespace sevrin
