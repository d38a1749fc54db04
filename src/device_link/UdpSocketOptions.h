#pragma once

#include <cstdint>

namespace sevrin {

struct UdpSocketOptions {
    // Remote port of every datagram sent: where the launch monitor listens.
    int32_t destPort = 18000;
};

}  // namespace sevrin
