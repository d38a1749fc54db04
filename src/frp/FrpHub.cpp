#include "frp/FrpHub.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "base/LineThrottle.h"
#include "base/Log.h"
#include "base/LogText.h"
#include "frp/FrpLoop.h"
#include "frp/FrpRequestGuard.h"
#include "platform/ListenAddress.h"

namespace sevrin {
namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Handle = websocketpp::connection_hdl;
using Clock = std::chrono::steady_clock;
namespace asio = websocketpp::lib::asio;

// Per client: what the log calls it, what is owed to it and how fast it
// takes it, and what has been said about it already.
struct Client {
    std::uint64_t id = 0;
    Server::connection_ptr con;
    std::string peer;
    // Bytes handed to the connection since it opened; what it has taken is
    // this less what still waits, so that any write that finished since the
    // last look shows, whatever was queued after it.
    std::uint64_t queued = 0;
    std::uint64_t drainedMark = 0;
    Clock::time_point progressAt;
    std::size_t accounted = 0;  // its part of the hub's estimate of all bytes waiting
    bool paused = false;        // its messages are read no further for now
    bool reportedBadFrame = false;
    bool reportedOwnId = false;
    bool answered = false;
    Clock::time_point answeredAt;
};

// What the close code a client got says it did.
std::string BadFrameText(int code) {
    switch (code) {
        case 1002: return "broke the WebSocket protocol";
        case 1007: return "sent text that is not UTF-8";
        case 1009: return "sent a frame over the size limit";
        default: return {};
    }
}

}  // namespace

struct FrpHub::Impl {
    Impl(FrpLoop& l, FrpHubOptions o, Handlers h)
        : loop(l),
          options(std::move(o)),
          handlers(std::move(h)),
          guard(options.hostNames, options.allowOrigins),
          acceptor(loop.Context()),
          acceptRetry(loop.Context()),
          resumeTimer(loop.Context()),
          refusals(options.refusalLinesPerMinute) {}

    FrpLoop& loop;
    const FrpHubOptions options;
    const Handlers handlers;
    const FrpRequestGuard guard;
    Server server;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
    asio::steady_timer resumeTimer;
    std::uint16_t port = 0;
    bool started = false;
    bool stopped = false;

    // Loop thread only.
    std::map<Handle, Client, std::owner_less<Handle>> clients;
    std::set<Handle, std::owner_less<Handle>> sockets;  // every connection, HTTP ones too
    std::size_t maxSockets = 0;
    std::uint64_t nextClientId = 1;
    bool accepting = false;
    bool acceptWaits = false;  // at the socket budget: resumes when one ends
    std::chrono::milliseconds backoff{0};
    bool resumeArmed = false;
    std::size_t pausedCount = 0;
    std::size_t totalEstimate = 0;
    std::atomic<std::size_t> peakQueued{0};
    bool closing = false;
    LineThrottle refusals;
    LineThrottle acceptFailures;

    // At the stop, the clients that read: their close is waited for (one
    // that stopped reading would only hold the stop up). Loop thread only.
    std::set<std::uint64_t> awaited;

    // The stop waits on these for the last awaited connection to end.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t open = 0;
    bool closeSent = false;

    void CountChanged() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = closing ? awaited.size() : clients.size();
        }
        changed.notify_all();
        if (handlers.clients) handlers.clients(static_cast<int>(clients.size()));
    }

    void Refused(const std::string& line) {
        if (const auto text = refusals.Pass(line)) Log::Err(*text);
    }

    // --- accepting, within the socket budget -------------------------------

    void Accept() {
        if (closing || accepting || acceptWaits) return;
        if (sockets.size() >= maxSockets) {
            // The rest wait in the system's queue until a socket ends.
            acceptWaits = true;
            return;
        }
        accepting = true;
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            accepting = false;
            if (closing || ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors, say: retrying at once would spin.
                backoff = backoff.count() == 0
                              ? options.acceptBackoff
                              : std::min(backoff * 2, options.acceptBackoffMost);
                if (const auto text = acceptFailures.Pass(
                        "FRP: cannot take a connection (" + ec.message() + "); trying again in " +
                        std::to_string(backoff.count()) + " ms")) {
                    Log::Err(*text);
                }
                acceptRetry.expires_after(backoff);
                acceptRetry.async_wait([this](const asio::error_code& wait) {
                    if (!wait) Accept();
                });
                return;
            }
            backoff = std::chrono::milliseconds(0);
            Adopt(std::move(socket));
            Accept();
        });
    }

    void Adopt(asio::ip::tcp::socket socket) {
        Server::connection_ptr con = server.get_connection();
        if (!con) return;  // the socket closes as it goes
        con->get_raw_socket() = std::move(socket);
        const Handle hdl = con->get_handle();
        sockets.insert(hdl);
        con->set_termination_handler([this, hdl](Server::connection_ptr) { Ended(hdl); });
        con->start();
    }

    // Every connection ends here, whatever it was.
    void Ended(const Handle& hdl) {
        sockets.erase(hdl);
        Forget(hdl);
        if (acceptWaits && !closing) {
            acceptWaits = false;
            Accept();
        }
    }

    void Forget(const Handle& hdl) {
        auto found = clients.find(hdl);
        if (found == clients.end()) return;
        if (found->second.paused) --pausedCount;
        awaited.erase(found->second.id);
        totalEstimate -= std::min(totalEstimate, found->second.accounted);
        clients.erase(found);
        CountChanged();
    }

    // --- what each client is owed ------------------------------------------

    // Takes in what the connection has written since the last look.
    void Sample(Client& client, Clock::time_point now) {
        const std::size_t waiting = client.con->get_buffered_amount();
        const std::uint64_t drained = client.queued - std::min<std::uint64_t>(client.queued, waiting);
        if (waiting == 0 || drained > client.drainedMark) {
            client.drainedMark = drained;
            client.progressAt = now;
        }
        totalEstimate = totalEstimate - std::min(totalEstimate, client.accounted) + waiting;
        client.accounted = waiting;
    }

    bool Draining(const Client& client, Clock::time_point now) const {
        return now - client.progressAt < options.drainWait;
    }

    // Cuts a client that does not read: its socket is shut, so that nothing
    // more piles up for it and its pending writes end at once.
    void Cut(const Handle& hdl, const std::string& why) {
        auto found = clients.find(hdl);
        if (found == clients.end()) return;
        Log::Err("FRP client " + found->second.peer + " " + why + ": disconnected");
        Server::connection_ptr con = found->second.con;
        Forget(hdl);
        asio::error_code ignored;
        con->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        con->get_raw_socket().close(ignored);
    }

    // Queues one message for a client; true when the client is behind
    // (more than pauseAboveBytes wait for it).
    bool SendTo(const Handle& hdl, const std::string& text, bool bounded = true) {
        auto found = clients.find(hdl);
        if (found == clients.end()) return false;
        Client& client = found->second;
        const std::size_t waiting = client.con->get_buffered_amount();
        if (bounded && waiting + text.size() > options.maxQueuedBytes) {
            Cut(hdl, "is not reading (" + std::to_string(waiting) + " bytes waiting)");
            return false;
        }
        if (client.con->send(text, websocketpp::frame::opcode::text)) return false;
        if (waiting + text.size() > peakQueued.load(std::memory_order_relaxed)) {
            peakQueued.store(waiting + text.size(), std::memory_order_relaxed);
        }
        client.queued += text.size();
        client.accounted += text.size();
        totalEstimate += text.size();
        if (bounded && totalEstimate > options.maxTotalQueuedBytes) KeepWithinTotal();
        return waiting + text.size() > options.pauseAboveBytes;
    }

    // The estimate only ever runs high: look at every client, and cut the
    // ones furthest behind while the real total is still too big.
    void KeepWithinTotal() {
        const Clock::time_point now = Clock::now();
        for (auto& entry : clients) Sample(entry.second, now);
        while (totalEstimate > options.maxTotalQueuedBytes && !clients.empty()) {
            auto furthest = std::max_element(
                clients.begin(), clients.end(),
                [](const auto& a, const auto& b) { return a.second.accounted < b.second.accounted; });
            Cut(furthest->first, "is not reading (" + std::to_string(furthest->second.accounted) +
                                     " bytes waiting; " +
                                     std::to_string(options.maxTotalQueuedBytes) +
                                     " bytes wait for all clients at most)");
        }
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

    // --- back-pressure -----------------------------------------------------

    // Only from the sender's own message handler. The library's
    // pause_reading() posts the pause, so that the read after this one is
    // already under way when it lands, and a resume then starts a second
    // read beside it: the handlers are called here, on the one thread that
    // runs the connection, so the pause holds before the next read begins
    // and a resume never finds one in flight.
    void Pause(Client& sender) {
        if (sender.paused) return;
        sender.con->handle_pause_reading();
        sender.paused = true;
        ++pausedCount;
        ArmResume();
    }

    void ArmResume() {
        if (resumeArmed || closing) return;
        resumeArmed = true;
        resumeTimer.expires_after(options.resumeCheck);
        resumeTimer.async_wait([this](const asio::error_code& ec) {
            resumeArmed = false;
            if (ec || closing) return;
            ResumeCheck();
        });
    }

    // A held-back sender goes on once every client that still reads has
    // taken its share.
    void ResumeCheck() {
        const Clock::time_point now = Clock::now();
        for (auto& entry : clients) Sample(entry.second, now);
        for (auto& entry : clients) {
            Client& sender = entry.second;
            if (!sender.paused) continue;
            bool behind = false;
            for (const auto& other : clients) {
                if (other.second.id == sender.id) continue;
                if (Draining(other.second, now) &&
                    other.second.accounted > options.resumeBelowBytes) {
                    behind = true;
                    break;
                }
            }
            if (behind) continue;
            sender.paused = false;
            --pausedCount;
            sender.con->handle_resume_reading();
        }
        if (pausedCount > 0) ArmResume();
    }

    void ResumeAll() {
        for (auto& entry : clients) {
            if (!entry.second.paused) continue;
            entry.second.paused = false;
            entry.second.con->handle_resume_reading();
        }
        pausedCount = 0;
    }

    // --- the handlers ------------------------------------------------------

    void OnMessage(const Handle& hdl, const Server::message_ptr& frame) {
        if (closing) return;
        auto found = clients.find(hdl);
        if (found == clients.end()) return;
        Client& sender = found->second;
        const std::string& payload = frame->get_payload();
        const FrpInbound inbound =
            FrpInbound::Read(frame->get_opcode() == websocketpp::frame::opcode::text, payload);
        if (!inbound.valid) {
            if (!sender.reportedBadFrame) {
                sender.reportedBadFrame = true;
                Log::Err("FRP client " + sender.peer +
                         " sent a frame that is not a JSON message; such frames are dropped");
            }
            return;
        }
        if (!options.hostedActorId.empty() && inbound.from == options.hostedActorId) {
            if (!sender.reportedOwnId) {
                sender.reportedOwnId = true;
                Log::Err("FRP client " + sender.peer + " sent " + SingleLine(inbound.kind, 64) +
                         " under this bridge's own actor id; such messages are dropped");
            }
            return;
        }
        const std::uint64_t id = sender.id;
        bool behind = false;
        std::vector<Handle> targets;
        for (const auto& entry : clients) {
            if (entry.second.id != id) targets.push_back(entry.first);
        }
        std::vector<Handle> late;
        for (const Handle& target : targets) {
            if (SendTo(target, payload)) late.push_back(target);
        }
        const Clock::time_point now = Clock::now();
        for (const Handle& target : late) {
            auto other = clients.find(target);
            if (other == clients.end()) continue;
            Sample(other->second, now);
            behind = behind || Draining(other->second, now);
        }
        found = clients.find(hdl);
        if (behind && found != clients.end()) Pause(found->second);
        if (handlers.message) handlers.message(id, inbound, payload);
    }

    void OnOpen(const Handle& hdl) {
        Server::connection_ptr con = server.get_con_from_hdl(hdl);
        Client client;
        client.id = nextClientId++;
        client.con = con;
        client.peer = SingleLine(con->get_remote_endpoint());
        client.progressAt = Clock::now();
        clients[hdl] = std::move(client);
        CountChanged();
        if (handlers.greeting) {
            for (const std::string& text : handlers.greeting()) SendTo(hdl, text);
        }
    }

    void OnClose(const Handle& hdl) {
        Server::connection_ptr con = server.get_con_from_hdl(hdl);
        auto found = clients.find(hdl);
        if (found != clients.end()) {
            const std::string what = BadFrameText(con->get_local_close_code());
            if (!what.empty()) {
                Log::Err("FRP client " + found->second.peer + " " + what + " (" +
                         std::to_string(con->get_local_close_code()) + "): disconnected");
            }
        }
        Forget(hdl);
    }

    void OnFail(const Handle& hdl) {
        Server::connection_ptr con = server.get_con_from_hdl(hdl);
        // A request the library could not take: too big, or no HTTP at all.
        if (con->get_ec() == websocketpp::error::invalid_uri) {
            Refused("FRP: refused a request from " + SingleLine(con->get_remote_endpoint()) +
                    ": it names no host (400)");
        } else if (con->get_ec() == websocketpp::error::http_parse_error) {
            const int status = con->get_response_code();
            std::string why = "it is not a request the server understands";
            if (status == 431) why = "its headers are too large";
            if (status == 413) {
                why = "its body is over " + std::to_string(options.maxHttpBodyBytes) + " bytes";
            }
            Refused("FRP: refused a request from " + SingleLine(con->get_remote_endpoint()) + ": " +
                    why + " (" + std::to_string(status) + ")");
        }
        Forget(hdl);
    }

    // Empty when the request may go on; else its status is set and the
    // refusal said.
    bool Guarded(const Server::connection_ptr& con, bool upgrade) {
        const std::string refusal = guard.Refusal(con->get_request_header("Host"),
                                                  con->get_request_header("Origin"), upgrade);
        if (refusal.empty()) return true;
        con->set_status(websocketpp::http::status_code::forbidden);
        con->set_body("Forbidden: " + refusal + "\n");
        con->replace_header("Content-Type", "text/plain; charset=utf-8");
        Refused("FRP: refused a request from " + SingleLine(con->get_remote_endpoint()) + ": " +
                refusal + " (403)");
        return false;
    }

    bool OnValidate(const Handle& hdl) {
        Server::connection_ptr con = server.get_con_from_hdl(hdl);
        if (closing) {
            con->set_status(websocketpp::http::status_code::service_unavailable);
            return false;
        }
        if (!Guarded(con, true)) return false;
        // The query string is the client's business.
        const std::string resource = con->get_resource();
        if (resource.substr(0, resource.find('?')) != options.path) {
            con->set_status(websocketpp::http::status_code::not_found);
            return false;
        }
        if (clients.size() >= static_cast<std::size_t>(options.maxClients)) {
            con->set_status(websocketpp::http::status_code::service_unavailable);
            Refused("FRP: refused a connection from " + SingleLine(con->get_remote_endpoint()) +
                    ": " + std::to_string(options.maxClients) +
                    " programs are connected already, the most it takes");
            return false;
        }
        return true;
    }

    void OnHttp(const Handle& hdl) {
        Server::connection_ptr con = server.get_con_from_hdl(hdl);
        if (!Guarded(con, false)) return;
        const auto& request = con->get_request();
        HttpRequest exchange;
        exchange.method = request.get_method();
        exchange.target = request.get_uri();
        for (const auto& header : request.get_headers()) exchange.headers.push_back(header);
        exchange.body = request.get_body();
        exchange.peer = SingleLine(con->get_remote_endpoint());
        const bool head = exchange.method == "HEAD";
        if (head) exchange.method = "GET";
        HttpResponse response;
        if (handlers.http) response = handlers.http(exchange);
        con->set_status(static_cast<websocketpp::http::status_code::value>(response.status));
        for (const auto& [name, value] : response.headers) con->append_header(name, value);
        if (!response.contentType.empty()) con->replace_header("Content-Type", response.contentType);
        // A 304 (like a 204 or a 1xx) ends at its headers: a body would be
        // read as the start of a next answer, and a length there must be the
        // 200's, which the handler did not give.
        if (response.status == 304 || response.status == 204 || response.status < 200) {
            con->set_body(std::string());
            con->remove_header("Content-Length");
            return;
        }
        const std::string length = std::to_string(response.body.size());
        con->set_body(head ? std::string() : response.body);
        con->replace_header("Content-Length", length);
    }
};

FrpHub::FrpHub(FrpHubOptions options, Handlers handlers)
    : m_ownLoop(std::make_unique<FrpLoop>(options.belowNormalPriority)),
      m_impl(std::make_unique<Impl>(*m_ownLoop, std::move(options), std::move(handlers))) {}

FrpHub::FrpHub(FrpLoop& loop, FrpHubOptions options, Handlers handlers)
    : m_impl(std::make_unique<Impl>(loop, std::move(options), std::move(handlers))) {}

FrpHub::~FrpHub() {
    Stop({});
    // The own loop's thread is gone: nothing runs the handlers the
    // connections still hold once the loop is destroyed after this.
}

std::size_t FrpHub::SocketBudget(std::size_t descriptorLimit, std::size_t reserve, int maxClients,
                                 int spareSockets) {
    const std::size_t wanted = static_cast<std::size_t>(std::max(1, maxClients)) +
                               static_cast<std::size_t>(std::max(0, spareSockets));
    if (descriptorLimit == 0) return wanted;
    // Never fewer than a handful: a limit that small leaves nothing to share.
    const std::size_t free = descriptorLimit > reserve + 4 ? descriptorLimit - reserve : 4;
    return std::min(wanted, free);
}

bool FrpHub::Start(std::string& error, bool* addressInUse) {
    Impl& impl = *m_impl;
    if (addressInUse) *addressInUse = false;
    if (impl.started) return true;
    Server& server = impl.server;
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.set_max_message_size(impl.options.maxFrameBytes);
    server.set_max_http_body_size(impl.options.maxHttpBodyBytes);
    server.set_open_handshake_timeout(impl.options.handshakeTimeout.count());
    websocketpp::lib::error_code ec;
    server.init_asio(&impl.loop.Context(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    server.set_validate_handler([&impl](Handle hdl) { return impl.OnValidate(hdl); });
    server.set_http_handler([&impl](Handle hdl) { impl.OnHttp(hdl); });
    server.set_open_handler([&impl](Handle hdl) { impl.OnOpen(hdl); });
    server.set_close_handler([&impl](Handle hdl) { impl.OnClose(hdl); });
    server.set_fail_handler([&impl](Handle hdl) { impl.OnFail(hdl); });
    server.set_message_handler(
        [&impl](Handle hdl, Server::message_ptr frame) { impl.OnMessage(hdl, frame); });

    asio::error_code failure;
    const asio::ip::address address = asio::ip::make_address(impl.options.address, failure);
    if (failure) {
        error = "not an IP address";
        return false;
    }
    const asio::ip::tcp::endpoint where(address, static_cast<unsigned short>(impl.options.port));
    asio::ip::tcp::acceptor& acceptor = impl.acceptor;
    acceptor.open(where.protocol(), failure);
    // Turned off and on again, or restarted, it listens on the same port
    // while the last connections linger.
    if (!failure && platform::ReuseListenAddress()) {
        acceptor.set_option(asio::socket_base::reuse_address(true), failure);
    }
    if (!failure) acceptor.bind(where, failure);
    if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        if (addressInUse) *addressInUse = failure == asio::error::address_in_use;
        error = failure.message();
        asio::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    impl.port = acceptor.local_endpoint(failure).port();
    impl.maxSockets = SocketBudget(
        impl.options.descriptorLimit ? impl.options.descriptorLimit() : 0,
        impl.options.descriptorReserve, impl.options.maxClients, impl.options.spareSockets);
    // Settles the library's lazily computed byte order before any frame.
    websocketpp::lib::net::_htonll(0);
    if (m_ownLoop && !m_ownLoop->Start(error)) {
        acceptor.close(failure);
        return false;
    }
    impl.started = true;
    impl.loop.Post([&impl] { impl.Accept(); });
    return true;
}

std::size_t FrpHub::PeakQueuedBytes() const {
    return m_impl->peakQueued.load(std::memory_order_relaxed);
}

std::uint16_t FrpHub::Port() const {
    return m_impl->port;
}

bool FrpHub::Running() const {
    return m_impl->started && !m_impl->stopped;
}

void FrpHub::Publish(std::vector<std::string> messages) {
    Impl* impl = m_impl.get();
    // From the loop's own work: at once, in the order of that work.
    if (impl->loop.InLoop()) {
        impl->SendToAll(messages, nullptr);
        return;
    }
    impl->loop.Post([impl, messages = std::move(messages)] { impl->SendToAll(messages, nullptr); });
}

void FrpHub::Answer(std::uint64_t client, const std::vector<std::string>& messages) {
    Impl& impl = *m_impl;
    const Clock::time_point now = Clock::now();
    for (auto& entry : impl.clients) {
        Client& target = entry.second;
        if (target.id != client) continue;
        if (target.answered && now - target.answeredAt < impl.options.answerInterval) return;
        target.answered = true;
        target.answeredAt = now;
        const Handle hdl = entry.first;
        for (const std::string& text : messages) impl.SendTo(hdl, text);
        return;
    }
}

void FrpHub::Stop(std::vector<std::string> last) {
    const bool stopping = Running();
    BeginStop(std::move(last));
    if (stopping) WaitStopped(Clock::now() + m_impl->options.closeWait);
}

void FrpHub::BeginStop(std::vector<std::string> last) {
    Impl& impl = *m_impl;
    if (!impl.started || impl.stopped) return;
    impl.stopped = true;
    impl.loop.Post([&impl, last = std::move(last)] {
        impl.closing = true;
        asio::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptRetry.cancel();
        impl.resumeTimer.cancel();
        // A held-back sender must read again to hear the close's answer.
        impl.ResumeAll();
        std::vector<Handle> open;
        const Clock::time_point now = Clock::now();
        for (auto& entry : impl.clients) {
            open.push_back(entry.first);
            impl.Sample(entry.second, now);
            if (impl.Draining(entry.second, now)) impl.awaited.insert(entry.second.id);
        }
        for (const Handle& hdl : open) {
            // Goodbye first, where the socket takes it; no bound cuts it now.
            for (const std::string& text : last) impl.SendTo(hdl, text, false);
            websocketpp::lib::error_code ec;
            impl.server.close(hdl, websocketpp::close::status::going_away, "", ec);
        }
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            impl.closeSent = true;
        }
        impl.CountChanged();
    });
}

void FrpHub::WaitStopped(std::chrono::steady_clock::time_point deadline) {
    Impl& impl = *m_impl;
    if (!impl.started) return;
    {
        std::unique_lock<std::mutex> lock(impl.mutex);
        impl.changed.wait_until(lock, deadline, [&impl] { return impl.closeSent && impl.open == 0; });
    }
    if (m_ownLoop) m_ownLoop->Stop();
}

}  // namespace sevrin
