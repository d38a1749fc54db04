#include "frp/FrpEndpoint.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

bool IsActorId(const std::string& text) {
    if (text.size() != 16) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A hint the bus gives as a string; anything else is no hint.
std::string StringMember(const nlohmann::json& message, const char* name) {
    auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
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

FrpEndpoint::FrpEndpoint(FrpEndpointOptions options)
    : m_options(std::move(options)),
      m_actorId(m_options.actorIdFile.empty() ? FrpMessages::NewActorId()
                                              : LoadOrCreateActorId(m_options.actorIdFile)),
      m_hub(m_options.hub,
            FrpHub::Handlers{[this] { return std::vector<std::string>{m_actor}; },
                             [this](const std::string& text) { HandleClientMessage(text); },
                             [this](int clients) {
                                 {
                                     std::lock_guard<std::mutex> lock(m_mutex);
                                     m_clients = clients;
                                 }
                                 Changed();
                             }}),
      m_actor(FrpMessages::Actor(m_actorId, BridgeStatus{})) {}

FrpEndpoint::~FrpEndpoint() {
    Stop();
}

std::string FrpEndpoint::DefaultActorIdFile() {
    const std::string folder = platform::UserFolders::Current().state;
    if (folder.empty()) return {};
    return Utf8Text(Utf8Path(folder) / kActorIdFileName);
}

std::string FrpEndpoint::OpenNetworkLine(const std::string& where) {
    return "FRP on " + where +
           " has no authentication: anyone on that network can read the shots and send to the bus";
}

std::string FrpEndpoint::LoadOrCreateActorId(const std::string& path) {
    {
        std::ifstream file(Utf8Path(path), std::ios::binary);
        std::string text;
        if (file && std::getline(file, text)) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (IsActorId(text)) return text;
        }
    }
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

bool FrpEndpoint::Start() {
    const std::string where = m_options.hub.address + ":" + std::to_string(m_options.hub.port);
    std::string error;
    if (!m_hub.Start(error)) {
        Log::Err("FRP: cannot listen on " + where + " (" + error + "); shots are not shared");
        return false;
    }
    const std::string url = "ws://" + m_options.hub.address + ":" + std::to_string(m_hub.Port()) +
                            m_options.hub.path;
    Log::Out("FRP: sharing readiness and shots on " + url);
    FrpListen listen;
    listen.address = m_options.hub.address;
    if (!listen.IsLoopback()) Log::Err(OpenNetworkLine(where));
    m_hub.Every(m_options.heartbeat, [this] { m_hub.Publish({m_actor}); });
    return true;
}

void FrpEndpoint::Stop() {
    // The last shot goes out before the goodbye.
    if (m_hub.Running()) m_hub.Post([this] { Settled(); });
    m_hub.Stop({FrpMessages::ActorRemoved(m_actorId)});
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

void FrpEndpoint::Changed() {
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_changed;
    }
    if (changed) changed();
}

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
    m_hub.Post([this, status, actorChanged] { HandleStatus(status, actorChanged); });
}

bool FrpEndpoint::BusSees(const BridgeStatus& before, const BridgeStatus& now) {
    const auto held = [](const BridgeStatus& s) {
        return s.lastShot.delivery == ShotReport::Delivery::Pending;
    };
    return !FrpMessages::SameActor(before, now) || before.hasShot != now.hasShot ||
           !(IdentityOf(before.lastShot) == IdentityOf(now.lastShot)) ||
           before.lastShot.test != now.lastShot.test || held(before) != held(now);
}

void FrpEndpoint::OnShotComplete(const ShotReport& shot) {
    m_hub.Post([this, shot] { Settle([this, shot] { HandleShotComplete(shot); }); });
}

void FrpEndpoint::Settle(std::function<void()> work) {
    if (m_options.shotSettle.count() <= 0 && m_settling.empty()) {
        work();
        return;
    }
    m_settling.push_back(std::move(work));
    if (m_settling.size() == 1) m_hub.After(m_options.shotSettle, [this] { Settled(); });
}

void FrpEndpoint::Settled() {
    // Work queued meanwhile runs too, in order: one wake for a burst.
    while (!m_settling.empty()) {
        const std::function<void()> work = std::move(m_settling.front());
        m_settling.pop_front();
        work();
    }
}

FrpEndpoint::ShotIdentity FrpEndpoint::IdentityOf(const ShotReport& shot) {
    return ShotIdentity{shot.time, shot.hasBall, shot.shotNumber};
}

void FrpEndpoint::HandleStatus(const BridgeStatus& status, bool actorChanged) {
    if (actorChanged) {
        m_device = status.device.info;
        std::string actor = FrpMessages::Actor(m_actorId, status);
        if (actor != m_actor) {
            m_actor = std::move(actor);
            m_hub.Publish({m_actor});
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
        if (status.hasShot) m_lastFinished = identity;
        return;
    }
    if (!status.hasShot || shot.test || !shot.hasBall) return;
    Settle([this, shot] { StartShot(shot); });
}

void FrpEndpoint::StartShot(const ShotReport& shot) {
    const ShotIdentity identity = IdentityOf(shot);
    if ((m_open && m_open->identity == identity) || m_lastFinished == identity) return;
    if (shot.delivery == ShotReport::Delivery::Pending) {
        Hold(shot);
    } else {
        Begin(shot);
    }
}

void FrpEndpoint::Hold(const ShotReport& shot) {
    if (m_held && IdentityOf(*m_held) == IdentityOf(shot)) return;
    // Another ball came before the one held was begun: that one goes first.
    if (m_held) Begin(*m_held);
    m_held = shot;
    m_hub.After(m_options.heldBallWait, [this, identity = IdentityOf(shot)] {
        if (m_held && IdentityOf(*m_held) == identity) Begin(*m_held);
    });
}

void FrpEndpoint::Begin(ShotReport shot) {
    if (m_held) {
        // A ball held before this one is begun first, so that it is not lost.
        const ShotReport held = *m_held;
        m_held.reset();
        if (!(IdentityOf(held) == IdentityOf(shot))) Begin(held);
    }
    // A shot still open when another begins was completed without a word
    // reaching here; its finished goes out first.
    if (m_open) {
        m_hub.Publish(FrpMessages::ShotEnded(m_actorId, m_open->key, ShotReport{}));
    }
    m_open = OpenShot{IdentityOf(shot), {FrpMessages::NewUuid(), FrpMessages::ShotNumber(shot)}};
    m_hub.Publish(FrpMessages::ShotBegun(m_actorId, m_open->key, shot, m_device));
}

void FrpEndpoint::HandleShotComplete(const ShotReport& shot) {
    if (shot.test) return;
    const ShotIdentity identity = IdentityOf(shot);
    if (m_lastFinished == identity) return;
    if (!m_open || !(m_open->identity == identity)) Begin(shot);
    m_hub.Publish(FrpMessages::ShotEnded(m_actorId, m_open->key, shot));
    m_lastFinished = identity;
    m_open.reset();
}

void FrpEndpoint::HandleClientMessage(const std::string& text) {
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    const std::string kind = StringMember(message, "kind");
    if (kind == "bus.sync") {
        m_hub.Publish({m_actor});
    } else if (kind == "golfer.turn") {
        std::optional<TurnHints> hints;
        if (!message.contains("removed")) {
            hints = TurnHints{StringMember(message, "club"), StringMember(message, "handedness")};
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hints = hints;
        }
        Changed();
    }
}

}  // namespace sevrin
