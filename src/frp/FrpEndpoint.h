#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vector>

#include "config/FrpListen.h"
#include "config/FrpSettings.h"
#include "core/IBridgeObserver.h"
#include "frp/FrpHub.h"
#include "frp/FrpLoop.h"
#include "frp/FrpMessages.h"
#include "frp/FrpSessionRole.h"
#include "frp/FrpUplink.h"
#include "records/ClubInHand.h"

namespace sevrin {

struct FrpEndpointOptions {
    // The endpoint other programs connect to; listening is the default.
    bool listen = true;
    FrpHubOptions hub;
    // When the port is taken (another FRP program may hold the standard
    // one), the next ports are tried, this many in all.
    int portTries = 5;
    // The hubs the bridge dials, each with the options of uplink but its URL.
    std::vector<FrpUrl> connect;
    FrpUplinkOptions uplink;
    // Where the actor id is kept across runs; empty: a new id for this run.
    std::string actorIdFile;
    std::chrono::milliseconds heartbeat{static_cast<int>(FrpMessages::kHeartbeatSeconds * 1000)};
    // A ball the simulator's sender holds for its club (GSPro's shot window,
    // 200 ms) starts its shot on the bus once the simulator has it, or after
    // this long when no club comes.
    std::chrono::milliseconds heldBallWait{250};
    // A shot's messages wait this long after the simulator has it, so that
    // the simulator reads it first when both want a processor. 0: at once.
    std::chrono::milliseconds shotSettle{2};
    // Whether the bridge takes the session role (publishing the golfer's
    // club as golfer.turn and answering golfer.select) while no other actor
    // on the bus holds it; and the turn it starts with.
    bool session = true;
    ClubInHand turn;
    // Plain HTTP requests to the endpoint's port (the session page);
    // unset: 404.
    std::function<HttpResponse(const HttpRequest&)> http;

    // Listening where the command line or the settings file said.
    static FrpEndpointOptions ListeningOn(const FrpListen& listen, std::string actorIdFile);
    // Listening (or not) and dialling as the settings say.
    static FrpEndpointOptions From(const FrpSettings& settings, std::string actorIdFile);
};

// The bridge on the Flight Relay Protocol bus: one launch-monitor actor whose
// readiness and shots go to every client of the hub it hosts and to every hub
// it dials. An observer of the bridge: the calls from the bridge's threads
// only copy and hand over to the bus's thread, where every message is built
// and sent, and only when something the bus shows changed. What a dialled
// hub sends is read (bus.sync, golfer.turn) but never passed on to the
// endpoint's own clients, nor theirs to the hub: two hubs never loop. A shot goes on the bus after the
// simulator has it, so that the bus never competes with the simulator's link
// for a processor while a shot is on its way. Test shots are not sent: the
// device did not measure them.
class FrpEndpoint : public IBridgeObserver {
public:
    // What the session on the bus says the next shot is.
    using TurnHints = FrpTurnHints;
    // A hub the bridge dials, as the window shows it.
    struct HubState {
        std::string url;
        std::string state;  // "connected", "connecting", or why not
    };

    explicit FrpEndpoint(FrpEndpointOptions options);
    // Stop() first.
    ~FrpEndpoint() override;
    FrpEndpoint(const FrpEndpoint&) = delete;
    FrpEndpoint& operator=(const FrpEndpoint&) = delete;

    // Listens, dials the hubs and starts the heartbeat; says where on
    // stdout, or why not on stderr. False when it neither listens nor has a
    // hub to dial (the bridge then runs without it).
    bool Start();
    // Says goodbye ("removed") and closes every connection. After the bridge
    // is gone, so that its last shot goes out before.
    void Stop();

    // Where it listens: 0 and empty when it does not.
    std::uint16_t Port() const { return m_hub ? m_hub->Port() : 0; }
    std::string Url() const;
    const std::string& ActorId() const { return m_actorId; }
    // Any thread.
    int Clients() const;
    std::optional<TurnHints> Hints() const;
    std::vector<HubState> Hubs() const;
    // Called on the hub's thread when the clients or the hints change; set
    // before Start. Must only hand over, like an observer of the bridge.
    void SetChangeHandler(std::function<void()> changed);
    // The club the golfer picked (in the window): the turn published while
    // the bridge holds the session role. Any thread.
    void SetOwnTurn(ClubInHand turn);
    // Called on the hub's thread with the new turn when a golfer.select (the
    // page's, say) changed it; set before Start. Must only hand over.
    void SetSelectHandler(std::function<void(const ClubInHand&)> selected);
    // Whether the bridge holds the session role now. Any thread.
    bool HoldsSession() const { return m_holdsSession.load(); }

    void OnStatusChanged(const BridgeStatus& status) override;
    void OnShotComplete(const ShotReport& shot) override;

    // The id kept in path, or a new one written there. A file that cannot be
    // read or written gives one stderr line and a new id for this run.
    static std::string LoadOrCreateActorId(const std::string& path);
    // What the start says when the endpoint listens beyond loopback.
    static std::string OpenNetworkLine(const std::string& where);
    // The file in the user's state folder (empty when there is none).
    static std::string DefaultActorIdFile();

private:
    // When the shot started and with which ball: tells one shot from the next.
    struct ShotIdentity {
        std::chrono::system_clock::time_point time;
        bool hasBall = false;
        std::int32_t shotNumber = 0;
        bool operator==(const ShotIdentity& other) const {
            return time == other.time && hasBall == other.hasBall && shotNumber == other.shotNumber;
        }
    };
    static ShotIdentity IdentityOf(const ShotReport& shot);
    // Whether now differs from before in anything the bus shows.
    static bool BusSees(const BridgeStatus& before, const BridgeStatus& now);

    // On the hub's thread.
    // actorChanged: what the actor shows may differ from the last status.
    void HandleStatus(const BridgeStatus& status, bool actorChanged);
    void HandleShotComplete(const ShotReport& shot);
    // From a client of the hub (answer: to that client) or from a dialled hub.
    void HandleMessage(const FrpInbound& inbound, const std::string& text,
                       const std::function<void(const std::vector<std::string>&)>& answer);
    bool Listen();
    void Publish(const std::vector<std::string>& messages);
    void Begin(ShotReport shot);  // a copy: it may be the held one
    // A ball from a status: begun, or held while the simulator waits for
    // its club; nothing when its shot is on the bus already.
    void StartShot(const ShotReport& shot);
    void Hold(const ShotReport& shot);
    // Runs work once the shot settle has passed, after the work queued before.
    void Settle(std::function<void()> work);
    void Settled();
    void Changed();
    // What an actor that just joined, or asked, gets: the actor, then the
    // turn while the bridge holds the session role.
    std::vector<std::string> State() const;
    // Takes the session role, or gives it up, as the others' claims say.
    void UpdateRole();
    void Forget(const std::vector<std::string>& actors);
    void Select(const FrpInbound& inbound, const std::string& text);
    void SetTurn(const ClubInHand& turn);

    const FrpEndpointOptions m_options;
    const std::string m_actorId;
    // First: the hub and the links run on it, and go before it.
    FrpLoop m_loop;
    std::unique_ptr<FrpHub> m_hub;  // while listening
    std::vector<std::unique_ptr<FrpUplink>> m_uplinks;
    bool m_started = false;

    // Hub thread only.
    std::string m_actor;   // the bus.actor last sent
    BridgeStatus m_status;  // the status it was made from
    bool m_session = false;  // the role is the bridge's
    ClubInHand m_turn;
    FrpSessionRole m_roles;
    std::string m_hintsFrom;  // the actor whose golfer.turn the hints are
    bool m_statusSeen = false;
    DeviceInfo m_device;   // the device as last known
    std::vector<std::string> m_outputErrors;  // each output's last error, for alerts
    struct OpenShot {
        ShotIdentity identity;
        FrpMessages::ShotKey key;
    };
    std::optional<OpenShot> m_open;
    std::optional<ShotReport> m_held;  // a ball the simulator does not have yet
    std::deque<std::function<void()>> m_settling;
    std::optional<ShotIdentity> m_lastFinished;

    // The bridge's calling thread; a lock of its own, never the sender's.
    std::mutex m_handOverMutex;
    std::optional<BridgeStatus> m_handedOver;  // the status last handed over

    mutable std::mutex m_mutex;  // the members below
    int m_clients = 0;
    std::optional<TurnHints> m_hints;
    std::function<void()> m_changed;
    std::function<void(const ClubInHand&)> m_selected;
    std::atomic<bool> m_holdsSession{false};
};

}  // namespace sevrin
