#pragma once

#include <cstdint>
#include <thread>

#include "platform/SocketApi.h"

namespace sevrin::bench {

// The floor of the bridge's latency: the least any relay could do. It opens
// the WebSocket by hand, then reads one frame at a time and writes its
// payload to a TCP socket, nothing else (no parsing, no conversion).
class RawRelay {
public:
    RawRelay(uint16_t wsPort, uint16_t simPort);
    ~RawRelay();
    RawRelay(const RawRelay&) = delete;
    RawRelay& operator=(const RawRelay&) = delete;
    bool Ok() const { return m_ok; }

private:
    void Run();

    platform::SocketHandle m_ws = platform::kInvalidSocket;
    platform::SocketHandle m_sim = platform::kInvalidSocket;
    bool m_ok = false;
    std::thread m_thread;
};

}  // namespace sevrin::bench
