/*
 * Keeps a WebSocket connection to a device going with a connecting thread that retries at a fixed
 * period. Connect stores the address and starts the thread; ConnectLoop reads the address again
 * for each attempt, so SetTarget takes effect at the next one. Events from the endpoint set or
 * clear m_open and m_connectionId, which tell the loop whether to try again and SendText where to
 * send.
 */
#include "device_link/WebSocketImpl.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "base/Log.h"

namespace sevrin {

WebSocketImpl::WebSocketImpl(WebSocketOptions options) : m_options(options), m_endpoint(options) {
    m_endpoint.m_owner = this;
}

WebSocketImpl::~WebSocketImpl() {
    m_running = false;
    m_stop.Stop();
    // Joined before the endpoint shuts down, because the loop may still be inside
    // m_endpoint.Connect.
    if (m_connectThread.joinable()) m_connectThread.join();
    // Stopped here rather than by the member's destructor, so that no handler
    // can reach this object once its own members start to go.
    m_endpoint.Shutdown();
}

std::string WebSocketImpl::MakeUri(const std::string& ip, int port) {
    return "ws://" + ip + ":" + std::to_string(port) + "/ws";
}

bool WebSocketImpl::Connect(DeviceAddress address) {
    std::lock_guard<std::mutex> lock(m_uriMutex);
    if (!m_endpoint.Usable()) return false;
    // The thread is joined only in the destructor, so once started it stays joinable and a second
    // call ends here.
    if (m_connectThread.joinable()) {
        Log::Err("> Connect ignored: already connecting to " + m_uri);
        return false;
    }
    m_uri = MakeUri(address.ip, address.port);
    try {
        m_connectThread = std::thread(&WebSocketImpl::ConnectLoop, this);
    } catch (const std::system_error& e) {
        Log::Err(std::string("> Connect failed: ") + e.what());
        return false;
    }
    return true;
}

void WebSocketImpl::SendText(std::string message) {
    // Read once, so a close that resets the id between the test and the send cannot pass -1 on.
    // Without a connection the message is dropped.
    const int32_t id = m_connectionId;
    if (id == -1) return;
    m_endpoint.Send(id, message);
}

void WebSocketImpl::SetTarget(std::string ip, int port) {
    std::lock_guard<std::mutex> lock(m_uriMutex);
    m_uri = MakeUri(ip, port);
}

void WebSocketImpl::ConnectLoop() {
    const auto period = std::chrono::milliseconds(m_options.attemptPeriodMs);
    while (m_running) {
        if (!m_open) {
            std::string uri;
            {
                std::lock_guard<std::mutex> lock(m_uriMutex);
                uri = m_uri;
            }
            const int id = m_endpoint.Connect(uri);
            if (id != -1) {
                m_connectionId = id;
                Log::Out("> Created connection with id " + std::to_string(id) + " m_remote = ");
                m_endpoint.IfOpen(id, [this] { m_open = true; });
            }
        }
        if (!m_stop.SleepFor(period)) break;
    }
}

void WebSocketImpl::stateFromEndpoint(connection_metadata& record) {
    const std::string status = record.GetStatus();
    if (status == "Open") {
        Log::Out("stateFromEndpoint line 425 Open ");
        Log::Out("WSClientImpl::stateFromEndpoint line 426 syncSem.notify() ");
        m_open = true;
    } else if (status == "Closed") {
        // Clearing m_open lets ConnectLoop start a new attempt on its next turn.
        m_connectionId = -1;
        m_open = false;
    }
}

void WebSocketImpl::DispatchMessage(websocketpp::frame::opcode::value opcode,
                                    const std::string& payload) {
    if (opcode == websocketpp::frame::opcode::text) {
        if (m_textHandler) m_textHandler(0, payload);
    } else if (opcode == websocketpp::frame::opcode::binary) {
        if (m_binaryHandler) m_binaryHandler(0, payload);
    }
}

}  // namespace sevrin
