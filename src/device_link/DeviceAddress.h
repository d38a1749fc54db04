#pragma once

#include <cstdint>
#include <string>

namespace sevrin {

// Where the launch monitor's WebSocket server listens, as its discovery reply
// gave it.
struct DeviceAddress {
    std::string ip;  // dotted IPv4 text
    int32_t port = 0;
};

}  // namespace sevrin
