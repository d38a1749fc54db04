#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/StopSignal.h"
#include "device_link/ClientEndpoint.h"
#include "device_link/ConnectWS.h"
#include "device_link/WebSocketOptions.h"
#include "device_link/connection_metadata.h"

namespace sevrin {

// The WebSocket client to the launch monitor. Its event-loop thread runs from
// construction; Connect starts the connecting thread, which makes an attempt
// per period while no connection is open, for as long as the object lives.
// Destroy it from any thread but its own two (not from inside a handler).
class WebSocketImpl : public ConnectWS {
public:
    explicit WebSocketImpl(WebSocketOptions options = {});
    ~WebSocketImpl() override;
    WebSocketImpl(const WebSocketImpl&) = delete;
    WebSocketImpl& operator=(const WebSocketImpl&) = delete;

    // Once per object: a second call changes nothing and returns false.
    bool Connect(DeviceAddress address) override;
    void SendText(std::string message) override;
    void SetTarget(std::string ip, int port) override;
    void ReservedHook() override {}
    int ReservedHook2(std::string, std::string) override { return 0; }

    // Event-loop thread: after every open, fail and close of the connection
    // that currently counts.
    void stateFromEndpoint(connection_metadata& record);
    // Event-loop thread: every message of the adopted connection.
    void DispatchMessage(websocketpp::frame::opcode::value opcode, const std::string& payload);

    static std::string MakeUri(const std::string& ip, int port);

private:
    void ConnectLoop();

    const WebSocketOptions m_options;
    std::mutex m_uriMutex;  // m_uri, and the start of m_connectThread
    ClientEndpoint m_endpoint;
    std::atomic<int32_t> m_connectionId{-1};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{true};
    StopSignal m_stop;
    std::thread m_connectThread;
    std::string m_uri;
};

}  // namespace sevrin
