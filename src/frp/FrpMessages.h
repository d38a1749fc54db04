#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/BridgeStatus.h"
#include "records/ClubInHand.h"

namespace sevrin {

// The bridge's readiness and shots as Flight Relay Protocol messages: one
// compact JSON object per message, "kind" and "from" first. Values the device
// did not give are left out, never sent as 0: a magnitude's 0 (a speed, the
// total spin, the carry), NaN and the infinities. A signed value's 0 is a
// reading (a straight shot) and goes out.
// Pure functions: the endpoint decides when each is sent.
class FrpMessages {
public:
    static constexpr const char* kVersion = "0.3.0";
    static constexpr double kHeartbeatSeconds = 2.0;
    // What the actor is called before any device has answered.
    static constexpr const char* kDefaultName = "Sevrin";

    // Identifies one shot's messages.
    struct ShotKey {
        std::string shotId;  // UUID v4
        std::int64_t shotNumber = 0;
    };

    // The actor as the status shows it: the device's identity, "not_armed"
    // while the device is absent or not ready, the simulator link and every
    // output's as text.
    // session: it holds the session role too (no other actor on the bus does).
    static std::string Actor(const std::string& actorId, const BridgeStatus& status,
                             bool session = false);
    // Whether the two statuses give the same actor and the same device for
    // ShotBegun: the fields those read, and nothing else, are compared.
    static bool SameActor(const BridgeStatus& a, const BridgeStatus& b);
    // The last word at a clean stop.
    static std::string ActorRemoved(const std::string& actorId);
    // The session's turn: no golfer, the club (null for none), the hand
    // ("rh" unless "lh"), and the mode the club asks for (putting with the
    // putter, else full).
    static std::string Turn(const std::string& actorId, const ClubInHand& turn);
    // The turn withdrawn, when another actor takes the session role.
    static std::string TurnRemoved(const std::string& actorId);
    // The mode a turn with this club says.
    static const char* ModeOf(const ClubInHand& turn);
    // The answer to a command from actor `to`; error empty: ok. message:
    // text for people, left out when empty.
    static std::string Reply(const std::string& actorId, const std::string& to,
                             const std::string& command, const std::string& ref,
                             const std::string& error, const std::string& message = {});
    // "Send me the current state": what an actor says on joining a bus.
    static std::string Sync(const std::string& actorId);

    // The number the simulator was sent for the shot (never goes back in a run).
    static std::int64_t ShotNumber(const ShotReport& shot);
    // What is known the moment the ball is in: trigger, launch (when the
    // ball record holds any launch value) and the device's own carry.
    static std::vector<std::string> ShotBegun(const std::string& actorId, const ShotKey& key,
                                              const ShotReport& shot, const DeviceInfo& device);
    // Once the shot is complete: its club and impact (when there are any),
    // then finished.
    static std::vector<std::string> ShotEnded(const std::string& actorId, const ShotKey& key,
                                              const ShotReport& shot);

    // The warnings a venue's screen shows for a shot: one for every output it
    // did not reach or that refused it (errors[i]: output i's last error,
    // when it gave one). None when every output has it.
    static std::vector<std::string> Alerts(const std::string& actorId, const ShotReport& shot,
                                           const std::vector<std::string>& errors);

    // A unit-tagged value: at most two decimals, no trailing zeros ("241.5kph").
    static std::string Tagged(double value, const char* unit);
    // A fresh random UUID version 4 in its usual lower-case text form.
    static std::string NewUuid();
    // A fresh actor id: 16 lower-case hex digits.
    static std::string NewActorId();
};

}  // namespace sevrin
