#pragma once

#include <string>

namespace sevrin {

// What the senders need beyond their built-in values. Empty means "not set".
struct SenderSettings {
    std::string host;  // the simulator's IPv4 address; empty: 127.0.0.1
    int port = 0;      // 0: the simulator's own port
    std::string e6DeveloperId;
    std::string e6DeveloperKey;
    std::string creativeGolfAppKey;
    std::string creativeGolfConnectorKey;  // the 64 key bytes (decoded)
};

}  // namespace sevrin
