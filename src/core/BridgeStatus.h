#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/SenderKind.h"
#include "hostnet/DeviceNetworkStatus.h"
#include "records/BallData.h"
#include "records/ClubInHand.h"
#include "records/ClubData.h"
#include "records/DeviceInfo.h"
#include "senders/SenderStatus.h"

namespace sevrin {

// The launch monitor's end of the bridge.
struct DeviceStatus {
    enum class State {
        Searching,      // discovery runs, nobody answered yet
        Connecting,     // a device answered; the WebSocket link is being opened
        Connected,      // the device is talking
        HeartbeatLost,  // it fell silent; discovery runs again
    };
    State state = State::Searching;
    std::string address;                          // ip:port; empty while searching
    std::chrono::system_clock::time_point since;  // when it was last heard first (Connected)
    bool ready = false;  // its last readiness report, while Connected
    DeviceInfo info;     // what it said of itself when it answered discovery
};

// One shot as the bridge saw it: the device's ball and club records (either
// may be missing), and what became of it at each output. The simulator,
// delivery and simulatorConnected members are the first output's.
struct ShotReport {
    enum class Delivery {
        Pending,   // nothing has been sent for it yet (a sender may wait for the club)
        Accepted,  // every message for it went out whole and the simulator took it (200)
        Written,   // every message for it went out whole; the simulator did not answer
        Refused,   // it went out and the simulator refused it (500 and up)
        NotSent,   // a message for it was dropped: simulator away, the send failed or stalled
    };
    // Why a shot was not sent to an output, where the bridge knows more than
    // that a message was dropped.
    enum class Missed {
        None,
        QueueFull,  // the output's queue had no room for it
        Busy,       // it still waited for the output when the output stopped
    };
    struct Output {
        std::string name;
        SenderKind kind = kSenderGSpro;
        // When the output took the shot (so far as known: true until it has).
        bool connected = false;
        Delivery delivery = Delivery::Pending;
        Missed missed = Missed::None;
    };
    // "pending", "accepted", "written", "refused", "not sent": the shot log's
    // words, and the window's.
    static const char* DeliveryName(Delivery delivery) {
        switch (delivery) {
            case Delivery::Pending:
                return "pending";
            case Delivery::Accepted:
                return "accepted";
            case Delivery::Written:
                return "written";
            case Delivery::Refused:
                return "refused";
            case Delivery::NotSent:
                return "not sent";
        }
        return "";
    }
    std::chrono::system_clock::time_point time;  // when its first record arrived
    // The number the simulator got for it ("ShotNumber"); it never goes back
    // within a run. The device's own id stays in ball.shotId.
    std::int32_t shotNumber = 0;
    bool hasBall = false;
    BallData ball;  // speed in mph
    bool hasClub = false;
    ClubData club;  // speed in km/h
    SenderKind simulator = kSenderGSpro;
    bool simulatorConnected = false;  // when the shot arrived
    Delivery delivery = Delivery::Pending;
    bool test = false;  // the window's sample shot, not the device's
    // The club in hand when the ball came (see ClubSources).
    ClubInHand inHand;
    // Every output the shot went to, in the bridge's order.
    std::vector<Output> outputs;
};

struct ShotCounts {
    std::uint64_t received = 0;      // every shot, test shots included
    std::uint64_t delivered = 0;     // accepted or written
    std::uint64_t notConnected = 0;  // made while the simulator was not connected
};

// One output: where it sends, what it knows of its program, and what became
// of its shots.
struct OutputStatus {
    std::string name;
    SenderKind kind = kSenderGSpro;
    SenderStatus sender;              // address, link, the program's replies, messages
    std::size_t queued = 0;           // messages waiting for it now
    std::uint64_t statusDropped = 0;  // heartbeats and readiness its full queue dropped
    std::uint64_t delivered = 0;      // shots accepted or written
    std::uint64_t notDelivered = 0;   // shots not sent or refused
    std::uint64_t queueFull = 0;      // of those, shots its full queue refused
    bool hasLastShot = false;         // the last shot that is done with, below
    std::int32_t lastShotNumber = 0;
    ShotReport::Delivery lastDelivery = ShotReport::Delivery::Pending;
};

// Both ends of the bridge, the last shot and the counts since start: one plain
// value, copied out to the front ends. simulator and sender are the first
// output's.
struct BridgeStatus {
    DeviceStatus device;
    SenderKind simulator = kSenderGSpro;
    SenderStatus sender;
    // Every output, in order; the first is simulator and sender.
    std::vector<OutputStatus> outputs;
    bool hasShot = false;
    ShotReport lastShot;
    ShotCounts counts;
    // Whether the PC has its address in the device subnet.
    DeviceNetworkStatus deviceNetwork;
};

}  // namespace sevrin
