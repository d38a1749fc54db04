#include "frp/FrpHub.h"

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "base/Log.h"
#include "base/LogText.h"
#include "platform/ListenAddress.h"
#include "platform/ThreadPriority.h"

namespace sevrin {
namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Handle = websocketpp::connection_hdl;
namespace asio = websocketpp::lib::asio;

// Per client: its text for log lines, and whether its first bad frame has
// been reported (one line per client, however many follow).
struct Client {
    std::string peer;
    bool reportedBadFrame = false;
};

}  // namespace

struct FrpHub::Impl {
    Impl(FrpHubOptions o, Handlers h) : options(std::move(o)), handlers(std::move(h)) {}

    const FrpHubOptions options;
    const Handlers handlers;
    Server server;
    std::thread thread;
    std::uint16_t port = 0;
    bool started = false;
    bool stopped = false;
    std::vector<std::unique_ptr<asio::steady_timer>> timers;
    std::list<asio::steady_timer> waiting;  // After's; hub thread only

    // Hub thread only.
    std::map<Handle, Client, std::owner_less<Handle>> clients;
    bool closing = false;

    // The stop waits on these for the last connection to end.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t open = 0;

    void CountChanged() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = clients.size();
        }
        changed.notify_all();
        if (handlers.clients) handlers.clients(static_cast<int>(clients.size()));
    }

    // Cuts a client that does not read: its socket is shut, so that nothing
    // more piles up for it and its pending writes end at once.
    void Cut(const Handle& hdl, const std::string& why) {
        auto found = clients.find(hdl);
        if (found == clients.end()) return;
        Log::Err("FRP client " + found->second.peer + " " + why + ": disconnected");
        clients.erase(found);
        websocketpp::lib::error_code ec;
        Server::connection_ptr con = server.get_con_from_hdl(hdl, ec);
        if (!ec) {
            asio::error_code ignored;
            con->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            con->get_raw_socket().close(ignored);
        }
        CountChanged();
    }

    void SendTo(const Handle& hdl, const std::string& text) {
        websocketpp::lib::error_code ec;
        Server::connection_ptr con = server.get_con_from_hdl(hdl, ec);
        if (ec) return;
        if (con->get_buffered_amount() + text.size() > options.maxQueuedBytes) {
            Cut(hdl, "is not reading (" + std::to_string(con->get_buffered_amount()) +
                         " bytes waiting)");
            return;
        }
        con->send(text, websocketpp::frame::opcode::text);
    }

    void SendToAll(const std::vector<std::string>& messages, const Handle* except) {
        // Cutting a client changes the map: walk a copy of the handles.
        std::vector<Handle> targets;
        for (const auto& entry : clients) {
            if (except && !except->owner_before(entry.first) && !entry.first.owner_before(*except))
                continue;
            targets.push_back(entry.first);
        }
        for (const Handle& hdl : targets) {
            for (const std::string& text : messages) {
                if (clients.find(hdl) == clients.end()) break;
                SendTo(hdl, text);
            }
        }
    }

    // Each expiry is a period after the last one, so that the beat does not
    // drift by the time the work takes.
    void Arm(asio::steady_timer* timer, std::chrono::milliseconds period,
             const std::function<void()>& fn) {
        timer->async_wait([this, timer, period, fn](const asio::error_code& ec) {
            if (ec || closing) return;
            fn();
            timer->expires_at(timer->expiry() + period);
            Arm(timer, period, fn);
        });
    }

    void OnMessage(const Handle& hdl, const Server::message_ptr& frame) {
        auto found = clients.find(hdl);
        if (found == clients.end()) return;
        const std::string& payload = frame->get_payload();
        bool valid = frame->get_opcode() == websocketpp::frame::opcode::text;
        if (valid) {
            const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
            valid = parsed.is_object() && parsed.contains("kind") && parsed["kind"].is_string();
        }
        if (!valid) {
            if (!found->second.reportedBadFrame) {
                found->second.reportedBadFrame = true;
                Log::Err("FRP client " + found->second.peer +
                         " sent a frame that is not a JSON message; such frames are dropped");
            }
            return;
        }
        SendToAll({payload}, &hdl);
        if (handlers.message) handlers.message(payload);
    }
};

FrpHub::FrpHub(FrpHubOptions options, Handlers handlers)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(handlers))) {}

FrpHub::~FrpHub() {
    Stop({});
}

bool FrpHub::Start(std::string& error) {
    Impl& impl = *m_impl;
    if (impl.started) return true;
    Server& server = impl.server;
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.set_max_message_size(impl.options.maxFrameBytes);
    // Turned off and on again, or restarted, it listens on the same port
    // while the last connections linger.
    server.set_reuse_addr(platform::ReuseListenAddress());
    server.set_max_http_body_size(impl.options.maxFrameBytes);
    websocketpp::lib::error_code ec;
    server.init_asio(ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    server.set_validate_handler([&impl](Handle hdl) {
        Server::connection_ptr con = impl.server.get_con_from_hdl(hdl);
        // The query string is the client's business.
        const std::string resource = con->get_resource();
        if (impl.closing || resource.substr(0, resource.find('?')) != impl.options.path) {
            con->set_status(websocketpp::http::status_code::not_found);
            return false;
        }
        return true;
    });
    server.set_open_handler([&impl](Handle hdl) {
        Server::connection_ptr con = impl.server.get_con_from_hdl(hdl);
        impl.clients[hdl] = Client{SingleLine(con->get_remote_endpoint()), false};
        impl.CountChanged();
        if (impl.handlers.greeting) {
            for (const std::string& text : impl.handlers.greeting()) impl.SendTo(hdl, text);
        }
    });
    const auto ended = [&impl](Handle hdl) {
        if (impl.clients.erase(hdl) > 0) impl.CountChanged();
    };
    server.set_close_handler(ended);
    server.set_fail_handler(ended);
    server.set_message_handler(
        [&impl](Handle hdl, Server::message_ptr frame) { impl.OnMessage(hdl, frame); });

    asio::error_code badAddress;
    const asio::ip::address address = asio::ip::make_address(impl.options.address, badAddress);
    if (badAddress) {
        error = "not an IP address";
        return false;
    }
    server.listen(asio::ip::tcp::endpoint(address, static_cast<unsigned short>(impl.options.port)),
                  ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    asio::error_code local;
    impl.port = server.get_local_endpoint(local).port();
    server.start_accept(ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Settles the library's lazily computed byte order before any frame.
    websocketpp::lib::net::_htonll(0);
    impl.started = true;
    impl.thread = std::thread([&impl] {
        // Refused, it runs at the normal priority: slower to give way, no less correct.
        if (impl.options.belowNormalPriority) platform::LowerCurrentThreadPriority();
        impl.server.run();
    });
    return true;
}

std::uint16_t FrpHub::Port() const {
    return m_impl->port;
}

bool FrpHub::Running() const {
    return m_impl->started && !m_impl->stopped;
}

void FrpHub::Post(std::function<void()> fn) {
    asio::post(m_impl->server.get_io_service(), std::move(fn));
}

void FrpHub::Publish(std::vector<std::string> messages) {
    Impl* impl = m_impl.get();
    // From the hub's own work: at once, in the order of that work.
    if (impl->server.get_io_service().get_executor().running_in_this_thread()) {
        impl->SendToAll(messages, nullptr);
        return;
    }
    Post([impl, messages = std::move(messages)] { impl->SendToAll(messages, nullptr); });
}

void FrpHub::Every(std::chrono::milliseconds period, std::function<void()> fn) {
    Impl* impl = m_impl.get();
    Post([impl, period, fn = std::move(fn)] {
        if (impl->closing) return;
        impl->timers.push_back(std::make_unique<asio::steady_timer>(impl->server.get_io_service()));
        asio::steady_timer* timer = impl->timers.back().get();
        timer->expires_after(period);
        impl->Arm(timer, period, fn);
    });
}

void FrpHub::After(std::chrono::milliseconds delay, std::function<void()> fn) {
    Impl* impl = m_impl.get();
    if (impl->closing) return;
    impl->waiting.emplace_back(impl->server.get_io_service(), delay);
    const auto timer = std::prev(impl->waiting.end());
    timer->async_wait([impl, timer, fn = std::move(fn)](const asio::error_code& ec) {
        // Cancelled by the stop, which also lets go of the timers.
        if (ec || impl->closing) return;
        impl->waiting.erase(timer);
        fn();
    });
}

void FrpHub::Stop(std::vector<std::string> last) {
    Impl& impl = *m_impl;
    if (!impl.started || impl.stopped) return;
    impl.stopped = true;
    Post([&impl, last = std::move(last)] {
        impl.closing = true;
        for (auto& timer : impl.timers) timer->cancel();
        for (auto& timer : impl.waiting) timer.cancel();
        websocketpp::lib::error_code ec;
        impl.server.stop_listening(ec);
        impl.SendToAll(last, nullptr);
        std::vector<Handle> open;
        for (const auto& entry : impl.clients) open.push_back(entry.first);
        for (const Handle& hdl : open) {
            impl.server.close(hdl, websocketpp::close::status::going_away, "", ec);
        }
        impl.CountChanged();
    });
    {
        std::unique_lock<std::mutex> lock(impl.mutex);
        impl.changed.wait_for(lock, impl.options.closeWait, [&impl] { return impl.open == 0; });
    }
    impl.server.stop();
    impl.thread.join();
}

}  // namespace sevrin
