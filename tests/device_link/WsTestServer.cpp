/*
 * Runs a websocketpp server on the loopback interface that tests can steer and observe. The
 * library's handlers run on m_threads, update m_state and m_open under m_mutex and then signal
 * m_changed; the test thread reads a copy through Snapshot or blocks in WaitUntil. Sends and
 * closes work on a copied list of handles, outside the lock.
 */
#include "device_link/WsTestServer.h"

#include <utility>

namespace sevrin::test {

WsTestServer::WsTestServer() : WsTestServer(Options{}) {}

WsTestServer::WsTestServer(Options options) : m_options(std::move(options)) {
    m_server.clear_access_channels(websocketpp::log::alevel::all);
    m_server.clear_error_channels(websocketpp::log::elevel::all);
    m_server.init_asio();
    m_server.set_reuse_addr(false);

    m_server.set_validate_handler([this](websocketpp::connection_hdl) {
        if (m_options.handshakeDelayMs > 0) {
            // Sleeps on a thread of the event loop, which can handle nothing else meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.handshakeDelayMs));
        }
        return true;
    });
    m_server.set_open_handler([this](websocketpp::connection_hdl hdl) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open[hdl] = true;
            ++m_state.opened;
            m_state.openNow = static_cast<int>(m_open.size());
            m_state.resources.push_back(m_server.get_con_from_hdl(hdl)->get_resource());
        }
        m_changed.notify_all();
        if (!m_options.greeting.empty()) {
            websocketpp::lib::error_code ec;
            m_server.send(hdl, m_options.greeting, websocketpp::frame::opcode::text, ec);
        }
    });
    // Serves both the close and the fail handler. Only a connection that had opened is in m_open,
    // so a failed handshake leaves no close code.
    const auto ended = [this](websocketpp::connection_hdl hdl) {
        const int code = m_server.get_con_from_hdl(hdl)->get_remote_close_code();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_open.erase(hdl) > 0) m_state.clientCloseCodes.push_back(code);
            m_state.openNow = static_cast<int>(m_open.size());
        }
        m_changed.notify_all();
    };
    m_server.set_close_handler(ended);
    m_server.set_fail_handler(ended);
    m_server.set_message_handler([this](websocketpp::connection_hdl, Server::message_ptr message) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.received.push_back(message->get_payload());
        }
        m_changed.notify_all();
    });

    // Port 0 lets the system pick a free port, which is read back below.
    m_server.listen(websocketpp::lib::asio::ip::tcp::endpoint(
        websocketpp::lib::asio::ip::address::from_string("127.0.0.1"), 0));
    websocketpp::lib::asio::error_code ec;
    m_port = m_server.get_local_endpoint(ec).port();
    // The event loop ends when it has no work, so accepting must be under way before any thread
    // calls run.
    m_server.start_accept();
    // Settles the library's lazily computed byte order before its threads
    // race to do it on their first frames.
    websocketpp::lib::net::_htonll(0);
    for (int i = 0; i < m_options.threads; ++i) {
        m_threads.emplace_back([this] { m_server.run(); });
    }
}

WsTestServer::~WsTestServer() {
    // Only the loop is stopped here (that call is thread-safe); the acceptor and
    // the connections go with the server object once every thread has ended.
    m_server.stop();
    // The threads use members of this object, so they must end before those are destroyed.
    for (std::thread& t : m_threads) t.join();
}

WsTestServer::State WsTestServer::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void WsTestServer::SendToOpen(const std::string& payload,
                              websocketpp::frame::opcode::value opcode) {
    std::vector<websocketpp::connection_hdl> open;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_open) open.push_back(entry.first);
    }
    // The lock is released by now; a connection that closed in the meantime only sets ec, and the
    // loop goes on.
    for (const auto& hdl : open) {
        websocketpp::lib::error_code ec;
        m_server.send(hdl, payload, opcode, ec);
    }
}

void WsTestServer::CloseOpen(uint16_t code) {
    std::vector<websocketpp::connection_hdl> open;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_open) open.push_back(entry.first);
    }
    for (const auto& hdl : open) {
        websocketpp::lib::error_code ec;
        // Only starts the closing handshake; m_open shrinks later, when the close handler runs.
        m_server.close(hdl, code, "", ec);
    }
}

bool WsTestServer::WaitUntil(const std::function<bool(const State&)>& condition,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition runs with m_mutex held, so it must not call Snapshot or another method that
    // locks. On timeout the result is what the condition gives at that moment.
    return m_changed.wait_for(lock, timeout, [&] { return condition(m_state); });
}

}  // namespace sevrin::test
