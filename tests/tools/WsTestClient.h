/*
 * Lets a test watch a WebSocket connection from outside its event loop. The constructor installs
 * the handlers, queues the connection and starts a thread that runs the loop; the handlers store
 * what happened through Set, which locks and notifies. The test's thread calls the Wait functions,
 * which check the same state under the same mutex for up to ten seconds. Destruction asks for a
 * close, stops the loop and joins the thread.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace sevrin::test {

// A websocketpp client on its own thread that records every text message,
// whether the connection opened or failed, and the close code it got.
class WsTestClient {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

    // Returns before the connection is made; WaitOpen or WaitFailed tells how it went.
    explicit WsTestClient(const std::string& uri) {
        m_client.clear_access_channels(websocketpp::log::alevel::all);
        m_client.clear_error_channels(websocketpp::log::elevel::all);
        m_client.init_asio();
        // Settles the library's lazily computed byte order before threads race to.
        websocketpp::lib::net::_htonll(0);
        // All handlers are set before get_connection, because the library copies them into a
        // connection when it creates it.
        m_client.set_open_handler(
            [this](websocketpp::connection_hdl) { Set([&] { m_open = true; }); });
        m_client.set_fail_handler(
            [this](websocketpp::connection_hdl) { Set([&] { m_failed = true; }); });
        m_client.set_close_handler([this](websocketpp::connection_hdl hdl) {
            // This is the code the other side sent, not the one this client asked for.
            const auto code = m_client.get_con_from_hdl(hdl)->get_remote_close_code();
            Set([&] {
                m_closed = true;
                m_closeCode = code;
            });
        });
        m_client.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr msg) {
            const std::string payload = msg->get_payload();
            Set([&] { m_messages.push_back(payload); });
        });
        websocketpp::lib::error_code ec;
        Client::connection_ptr con = m_client.get_connection(uri, ec);
        // A URI that cannot be parsed sets ec. Nothing is queued then, and run() returns for lack
        // of work.
        if (!ec) {
            m_hdl = con->get_handle();
            // Only queues the attempt; the work happens in run(), so the thread is started last.
            m_client.connect(con);
        }
        m_thread = std::thread([this] { m_client.run(); });
    }

    ~WsTestClient() {
        Close();
        // Makes run() return even if the closing handshake has not finished, as the join below
        // would otherwise wait for the peer.
        m_client.stop();
        m_thread.join();
    }

    // Closes from the client side (normal closure).
    void Close() {
        // Posted so that the close runs on the loop's thread, like the handlers. The overload with
        // ec reports a connection that never opened or is already closed instead of throwing.
        boost::asio::post(m_client.get_io_service(), [this] {
            websocketpp::lib::error_code ec;
            m_client.close(m_hdl, websocketpp::close::status::normal, "", ec);
        });
    }

    bool WaitOpen() {
        // A failure ends the wait too, so a refused connection gives false at once and not after
        // the full timeout.
        return Wait([&] { return m_open || m_failed; }) && m_open;
    }
    bool WaitFailed() {
        return Wait([&] { return m_failed; });
    }
    bool WaitClosed() {
        return Wait([&] { return m_closed; });
    }
    // Waits for a message that contains the text.
    bool WaitMessageWith(const std::string& text) {
        return Wait([&] {
            for (const auto& m : m_messages) {
                if (m.find(text) != std::string::npos) return true;
            }
            return false;
        });
    }
    // Waits until a message holding `after` is followed by one holding `then`.
    bool WaitMessageAfter(const std::string& after, const std::string& then) {
        return Wait([&] {
            bool seen = false;
            for (const auto& m : m_messages) {
                // Tested before seen is updated, so one message holding both texts does not count
                // as its own successor. With "a" and "b", the message "ab" alone does not satisfy
                // it, but "a" followed by "b" does.
                if (seen && m.find(then) != std::string::npos) return true;
                if (m.find(after) != std::string::npos) seen = true;
            }
            return false;
        });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // Meaningful only after WaitClosed has returned true; until then it is the initial 0.
    websocketpp::close::status::value CloseCode() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closeCode;
    }

private:
    // The change runs under the lock. Notifying after the lock is released lets the woken thread
    // take the mutex straight away.
    template <typename F>
    void Set(F change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }
    // The predicate runs with the mutex held, and the mutex is not recursive, so predicates read
    // the members directly and must not call Messages() or CloseCode().
    template <typename P>
    bool Wait(P predicate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), predicate);
    }

    Client m_client;
    // A weak handle: it names the connection without keeping it alive.
    websocketpp::connection_hdl m_hdl;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_failed = false;
    bool m_closed = false;
    websocketpp::close::status::value m_closeCode = 0;
    std::vector<std::string> m_messages;
};

}  // namespace sevrin::test
