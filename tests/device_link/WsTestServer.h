#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace sevrin::test {

// A real WebSocket server on 127.0.0.1 and a free port, standing in for the
// launch monitor.
class WsTestServer {
public:
    struct Options {
        // Each opening handshake is held this long before it is answered.
        int handshakeDelayMs = 0;
        // Sent as a text frame on every connection as soon as it opens.
        std::string greeting;
        // Event-loop threads; more than one lets delayed handshakes overlap.
        int threads = 1;
    };

    WsTestServer();
    explicit WsTestServer(Options options);
    ~WsTestServer();
    WsTestServer(const WsTestServer&) = delete;
    WsTestServer& operator=(const WsTestServer&) = delete;

    uint16_t Port() const { return m_port; }

    struct State {
        int opened = 0;  // connections that completed the handshake
        int openNow = 0;
        // The resource each opened connection asked for, in order.
        std::vector<std::string> resources;
        // For every connection that ended: the close code the client sent
        // (1005 when it sent none, 1006 when the link dropped without a close).
        std::vector<int> clientCloseCodes;
        std::vector<std::string> received;  // text the client sent
    };
    State Snapshot() const;

    void SendToOpen(const std::string& payload,
                    websocketpp::frame::opcode::value opcode = websocketpp::frame::opcode::text);
    void CloseOpen(uint16_t code);

    // Waits until the condition holds on the state or the timeout passes;
    // returns whether it holds.
    bool WaitUntil(const std::function<bool(const State&)>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    using Server = websocketpp::server<websocketpp::config::asio>;

    Options m_options;
    Server m_server;
    uint16_t m_port = 0;
    std::vector<std::thread> m_threads;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<websocketpp::connection_hdl, bool, std::owner_less<websocketpp::connection_hdl>>
        m_open;
    State m_state;
};

}  // namespace sevrin::test
