#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "platform/SocketApi.h"

namespace sevrin::bench {

// The launch monitor as the benchmark needs it: a discovery responder on a
// fixed loopback port that notes when the first request came and answers only
// when told to, and a WebSocket server whose connections are told apart by the
// path they opened, so that the bridge and the raw relay are fed separately.
class BenchDevice {
public:
    using Clock = std::chrono::steady_clock;

    explicit BenchDevice(uint16_t discoveryPort);
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    bool Ok() const { return m_wsPort != 0 && m_udp != platform::kInvalidSocket; }
    uint16_t WsPort() const { return m_wsPort; }

    void Answer(bool answer) { m_answer.store(answer); }
    // Forgets the first request; FirstRequest waits for the next one.
    void ResetFirstRequest();
    bool FirstRequest(Clock::time_point& at, std::chrono::milliseconds timeout);

    // Waits until a connection on the path is open (any path but the relay's
    // when path is empty).
    bool WaitOpen(const std::string& path, std::chrono::milliseconds timeout);
    bool WaitNoneOpen(std::chrono::milliseconds timeout);
    // One text frame to the connection on the path; false when there is none.
    bool Send(const std::string& path, const std::string& payload);
    // A heartbeat every second to every connection while on.
    void Heartbeats(bool on) { m_heartbeats.store(on); }

private:
    using Server = websocketpp::server<websocketpp::config::asio>;
    void DiscoveryLoop();
    void HeartbeatLoop();
    bool FindOpen(const std::string& path, websocketpp::connection_hdl& hdl);

    Server m_server;
    uint16_t m_wsPort = 0;
    std::thread m_serverThread;
    platform::SocketHandle m_udp = platform::kInvalidSocket;
    std::thread m_udpThread;
    std::thread m_heartbeatThread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_answer{false};
    std::atomic<bool> m_heartbeats{false};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<websocketpp::connection_hdl, std::string, std::owner_less<websocketpp::connection_hdl>>
        m_open;  // handle -> path
    bool m_haveRequest = false;
    Clock::time_point m_firstRequest;
};

}  // namespace sevrin::bench
