#include "device_link/ClientEndpoint.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include "base/Log.h"
#include "device_link/WebSocketImpl.h"

namespace sevrin {
namespace {

const char* const kOpen = "Open";
const char* const kFailed = "Failed";
const char* const kClosed = "Closed";

}  // namespace

ClientEndpoint::ClientEndpoint(WebSocketOptions options) : m_options(options) {
    m_wsClient.clear_access_channels(websocketpp::log::alevel::all);
    m_wsClient.clear_error_channels(websocketpp::log::elevel::all);
    // Out of descriptors (a flood of connections elsewhere in the process),
    // the library would throw: that is one line, and a new client later.
    websocketpp::lib::error_code ec;
    try {
        // The library's event loop itself throws when it cannot be made.
        m_wsClient.init_asio(ec);
    } catch (const std::exception& e) {
        Log::Err(std::string("> WebSocket client cannot start: ") + e.what());
        return;
    }
    if (ec) {
        Log::Err("> WebSocket client cannot start: " + ec.message());
        return;
    }
    m_wsClient.start_perpetual();
    // The library settles the host byte order lazily, in a static that its
    // threads would race to write on their first frame: settle it up front.
    websocketpp::lib::net::_htonll(0);
    try {
        m_ioThread = std::make_shared<std::thread>([this] {
            try {
                m_wsClient.run();
            } catch (const std::exception& e) {
                Log::Err(std::string("> WebSocket event loop ended: ") + e.what());
            }
        });
    } catch (const std::system_error& e) {
        Log::Err(std::string("> WebSocket client cannot start: ") + e.what());
        m_wsClient.stop_perpetual();
        return;
    }
    m_usable = true;
}

ClientEndpoint::~ClientEndpoint() {
    Shutdown();
}

int ClientEndpoint::Connect(const std::string& uri) {
    if (!m_usable) return -1;
    websocketpp::lib::error_code ec;
    WsClient::connection_ptr con;
    // The library takes a URI without a host as valid, yet it can never
    // connect: refuse it as the malformed URI it is.
    const auto parsed = std::make_shared<websocketpp::uri>(uri);
    if (!parsed->get_valid() || parsed->get_host().empty()) {
        ec = websocketpp::error::make_error_code(websocketpp::error::invalid_uri);
    } else {
        con = m_wsClient.get_connection(parsed, ec);
    }
    if (ec) {
        Log::Out("> Connect initialization error: " + ec.message());
        return -1;
    }

    auto record = std::make_shared<connection_metadata>(m_nextId, con->get_handle(), this);
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        // An adopted connection must keep its place in the table; a late
        // check on the connecting thread may still get here.
        if (m_stopping || m_adopted) return -1;
        m_connections[record->id] = record;
    }

    using websocketpp::lib::placeholders::_1;
    using websocketpp::lib::placeholders::_2;
    con->set_open_handler(
        websocketpp::lib::bind(&connection_metadata::on_open, record, &m_wsClient, _1));
    con->set_fail_handler(
        websocketpp::lib::bind(&connection_metadata::on_fail, record, &m_wsClient, _1));
    con->set_close_handler(
        websocketpp::lib::bind(&connection_metadata::on_close, record, &m_wsClient, _1));
    con->set_message_handler(
        websocketpp::lib::bind(&connection_metadata::on_message, record, _1, _2));
    try {
        m_wsClient.connect(con);
    } catch (const std::exception& e) {
        // The resolver's helper thread, say: this attempt fails, the next one tries again.
        Log::Out(std::string("> Connect initialization error: ") + e.what());
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_connections.erase(record->id);
        return -1;
    }
    return record->id;
}

void ClientEndpoint::IfOpen(int id, const std::function<void()>& action) {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    const auto it = m_connections.find(id);
    if (it != m_connections.end() && it->second->GetStatus() == kOpen) action();
}

void ClientEndpoint::Send(int id, const std::string& message) {
    std::shared_ptr<connection_metadata> record;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        const auto it = m_connections.find(id);
        if (it != m_connections.end()) record = it->second;
    }
    if (!record) {
        Log::Out("> No connection found with id " + std::to_string(id));
        return;
    }
    websocketpp::lib::error_code ec;
    m_wsClient.send(record->handle, message, websocketpp::frame::opcode::text, ec);
    if (ec) {
        Log::Out("> Error sending message: " + ec.message());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Log::Out("> OK sending message: " + message);
}

void ClientEndpoint::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (!m_usable) return;

    m_wsClient.stop_perpetual();
    std::vector<std::shared_ptr<connection_metadata>> open;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_stopping = true;
        for (const auto& entry : m_connections) {
            if (entry.second->GetStatus() == kOpen) open.push_back(entry.second);
        }
    }
    // The library's close is not safe beside the event loop's own reads (it
    // writes the connection state that a frame being read checks), so the
    // closes run on the event loop; this thread only waits for the outcome.
    for (const auto& record : open) {
        Log::Out("> Closing connection " + std::to_string(record->id));
    }
    if (!open.empty()) {
        // Records whose close the library refused: nothing to wait for there.
        auto refused = std::make_shared<std::vector<const connection_metadata*>>();
        m_wsClient.get_io_service().post([this, open, refused] {
            for (const auto& record : open) {
                websocketpp::lib::error_code ec;
                m_wsClient.close(record->handle, websocketpp::close::status::going_away, "", ec);
                if (ec) {
                    Log::Out("> Error closing connection " + std::to_string(record->id) + ": " +
                             ec.message());
                    std::lock_guard<std::mutex> lock(m_tableMutex);
                    refused->push_back(record.get());
                }
            }
            m_ended.notify_all();
        });
        // The close frame is written by the event loop: give it a moment to go
        // out (and the peer to answer) before the loop is stopped.
        std::unique_lock<std::mutex> lock(m_tableMutex);
        m_ended.wait_for(lock, std::chrono::milliseconds(m_options.closeWaitMs), [&] {
            for (const auto& record : open) {
                const std::string status = record->GetStatus();
                const bool ended = status == kClosed || status == kFailed ||
                                   std::find(refused->begin(), refused->end(), record.get()) !=
                                       refused->end();
                if (!ended) return false;
            }
            return true;
        });
    }
    m_wsClient.stop_perpetual();
    m_wsClient.stop();
    if (m_ioThread && m_ioThread->joinable()) m_ioThread->join();
}

bool ClientEndpoint::IsCurrent(const connection_metadata& record) const {
    if (m_adopted) return m_adopted.get() == &record;
    const auto it = m_connections.find(record.id);
    return it != m_connections.end() && it->second.get() == &record;
}

void ClientEndpoint::OnOpen(connection_metadata& record) {
    bool adopted = false;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        if (!m_stopping && !m_adopted) {
            m_adopted = record.shared_from_this();
            // The adopted connection is the one sends go to, even when a
            // newer attempt had taken its place in the table.
            m_connections[record.id] = m_adopted;
            adopted = true;
        }
    }
    if (adopted) {
        record.SetStatus(kOpen);
        m_owner->stateFromEndpoint(record);
        return;
    }
    // A surplus connection: it would deliver every message a second time.
    websocketpp::lib::error_code ec;
    m_wsClient.close(record.handle, websocketpp::close::status::going_away, "", ec);
}

void ClientEndpoint::OnFail(connection_metadata& record) {
    bool current;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        record.SetStatus(kFailed);
        current = IsCurrent(record);
    }
    m_ended.notify_all();
    if (current) m_owner->stateFromEndpoint(record);
}

void ClientEndpoint::OnClose(connection_metadata& record) {
    bool wasAdopted;
    {
        // Under the lock with the status change, so that IfOpen on the
        // connecting thread sees either the open or the closed connection.
        std::lock_guard<std::mutex> lock(m_tableMutex);
        record.SetStatus(kClosed);
        wasAdopted = m_adopted.get() == &record;
        if (wasAdopted) m_adopted.reset();
    }
    m_ended.notify_all();
    if (wasAdopted) m_owner->stateFromEndpoint(record);
}

void ClientEndpoint::OnMessage(connection_metadata& record, const WsClient::message_ptr& message) {
    bool adopted;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        adopted = m_adopted.get() == &record;
    }
    if (adopted) m_owner->DispatchMessage(message->get_opcode(), message->get_payload());
}

}  // namespace sevrin
