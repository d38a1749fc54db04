#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sevrin {

// What the senders need beyond their built-in values. Empty means "not set".
struct SenderSettings {
    // How long a GSPro ball waits for its club, so that both go out in one
    // message. Above a second a ball whose club never comes would reach the
    // simulator late enough for the golfer to notice; the device sends the
    // club right after the ball.
    static constexpr std::chrono::milliseconds kDefaultGSproShotWindow{200};
    static constexpr std::chrono::milliseconds kMaxGSproShotWindow{1000};

    std::string host;  // the simulator's IPv4 address; empty: 127.0.0.1
    int port = 0;      // 0: the simulator's own port
    std::string e6DeveloperId;
    std::string e6DeveloperKey;
    std::string creativeGolfAppKey;
    std::string creativeGolfConnectorKey;  // the 64 key bytes (decoded)
    std::optional<std::chrono::milliseconds> gsproShotWindow;  // 0: ball and club apart
};

}  // namespace sevrin
