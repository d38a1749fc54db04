#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "base/StopSignal.h"
#include "platform/SocketApi.h"

namespace sevrin {

struct DiscoveryResponderOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 18000;  // 0: a free port
};

// The device's discovery side: a UDP socket that answers every
// "GetDevLiveEth" request with the given reply, sent back to the request's
// source address and port.
class DiscoveryResponder {
public:
    // reply: the whole message, length prefix included.
    explicit DiscoveryResponder(std::string reply, DiscoveryResponderOptions options = {});
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Binds and starts answering; false with one stderr line on failure.
    bool Start();
    uint16_t Port() const { return m_port; }
    void Stop();

private:
    void ReceiveLoop();

    std::string m_reply;
    DiscoveryResponderOptions m_options;
    StopSignal m_stop;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace sevrin
