/*
 * Keeps one outgoing WebSocket link to a hub going. An attempt resolves the host, connects a TCP
 * socket and hands it to websocketpp for the handshake; a failure goes through Failed and Wait to
 * the next Attempt. This state belongs to the loop thread: Start and BeginStop post to it, while
 * Publish and Answer must already run there. Only the state, its text and the ended flag are
 * shared with other threads, under the mutex. Callbacks carry their attempt's number, so raising
 * it silences the older ones. Shutdown is BeginStop, then WaitStopped.
 */
#include "frp/FrpUplink.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "device_link/WsClientTypes.h"
#include "frp/FrpLoop.h"

namespace sevrin {
namespace {

using Handle = websocketpp::connection_hdl;
using Clock = std::chrono::steady_clock;
namespace asio = websocketpp::lib::asio;

// Rounds up to whole seconds, so a short delay never reads as "0 s": 1000 ms gives 1 s, and 1500
// ms gives (1500 + 999) / 1000 = 2 s.
std::string Seconds(std::chrono::milliseconds delay) {
    const auto seconds = (delay.count() + 999) / 1000;
    return std::to_string(seconds) + " s";
}

// The host as the resolver takes it: an IPv6 address without its brackets.
std::string ResolverHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

}  // namespace

struct FrpUplink::Impl {
    // The resolver and timer are built from the member loop, and retry from the member options, so
    // those two must stay declared ahead of them.
    Impl(FrpLoop& l, FrpUplinkOptions o, Handlers h, std::string u)
        : loop(l),
          options(std::move(o)),
          handlers(std::move(h)),
          url(std::move(u)),
          resolver(loop.Context()),
          timer(loop.Context()),
          retry(options.firstRetry) {}

    FrpLoop& loop;
    const FrpUplinkOptions options;
    const Handlers handlers;
    const std::string url;
    WsClient client;
    bool initialised = false;
    asio::ip::tcp::resolver resolver;
    asio::steady_timer timer;  // the attempt's time limit, then the wait for the next

    // Loop thread only.
    std::optional<asio::ip::tcp::socket> socket;  // while connecting
    // Set by Handshake and released by OnFail or OnClose. While it is set, the TCP socket lives
    // inside this connection and the optional socket above is empty.
    WsClient::connection_ptr con;                 // from the handshake on
    std::uint64_t attempt = 0;                    // tells a stale callback from the current one
    bool open = false;
    bool stopping = false;
    std::chrono::milliseconds retry;
    // Cleared when a link opens, so the same reason is logged again if it comes back after a
    // working connection.
    std::string lastFailure;  // said already, so not said again
    // Set just before this side closes the raw socket. OnFail and OnClose prefer it to what the
    // library reports, which would only describe the closed socket.
    std::string cutReason;    // why this side ended the link
    bool reportedBadFrame = false;
    bool reportedOwnId = false;
    bool answered = false;
    Clock::time_point answeredAt;

    mutable std::mutex mutex;  // the members below
    std::condition_variable changedCv;
    State state = State::Connecting;
    std::string text = "connecting";
    bool ended = false;  // stopping and no link left

    void SetState(State next, std::string shown) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            state = next;
            text = std::move(shown);
        }
        changedCv.notify_all();
        // Called after the lock is released: a handler that asks for CurrentState or StateText
        // takes the same mutex, and would deadlock if it were still held here.
        if (handlers.changed) handlers.changed();
    }

    void SetEnded() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        changedCv.notify_all();
    }

    bool Init() {
        // Init runs at the start of every attempt but sets the client up once. After a failure the
        // flag stays false, so the next attempt tries the setup again.
        if (initialised) return true;
        client.clear_access_channels(websocketpp::log::alevel::all);
        client.clear_error_channels(websocketpp::log::elevel::all);
        client.set_max_message_size(options.maxFrameBytes);
        client.set_open_handshake_timeout(options.connectTimeout.count());
        websocketpp::lib::error_code ec;
        client.init_asio(&loop.Context(), ec);
        if (ec) {
            Failed("cannot start its client: " + ec.message());
            return false;
        }
        // The result is not used. The library's function works out the machine's byte order on its
        // first call and keeps it in a static variable, which is thereby set before any frame is
        // sent.
        websocketpp::lib::net::_htonll(0);
        initialised = true;
        return true;
    }

    void Attempt() {
        if (stopping) return;
        if (!Init()) return;
        cutReason.clear();
        // From here on, callbacks that carry an older number return without touching the new
        // attempt.
        const std::uint64_t mine = ++attempt;
        SetState(State::Connecting, "connecting");
        timer.expires_after(options.connectTimeout);
        timer.async_wait([this, mine](const asio::error_code& ec) {
            // A cancelled or re-armed timer arrives with an error. The number and the open flag
            // catch an expiry that was already queued when the attempt ended or succeeded.
            if (ec || mine != attempt || open) return;
            // Too slow to connect or to answer: the attempt ends here.
            resolver.cancel();
            // Whichever stage is under way is broken off, and its own callback then reports the
            // failure. The attempt number is left alone here, since otherwise that callback would
            // count as stale and no retry would be scheduled.
            if (socket) {
                asio::error_code ignored;
                socket->close(ignored);
            }
            if (con) {
                cutReason = "no answer within " + Seconds(options.connectTimeout);
                asio::error_code ignored;
                con->get_raw_socket().close(ignored);
            }
        });
        resolver.async_resolve(
            ResolverHost(options.url.host), std::to_string(options.url.port),
            [this, mine](const asio::error_code& ec, asio::ip::tcp::resolver::results_type found) {
                if (mine != attempt || stopping) return;
                if (ec) {
                    // An abort while the attempt is still current comes from the time limit above,
                    // so it is worded as a timeout and not as a cancelled operation.
                    Failed(ec == asio::error::operation_aborted
                               ? "no answer within " + Seconds(options.connectTimeout)
                               : ec.message());
                    return;
                }
                socket.emplace(loop.Context());
                asio::async_connect(*socket, found,
                                    [this, mine](const asio::error_code& failure,
                                                 const asio::ip::tcp::endpoint&) {
                                        if (mine != attempt || stopping) return;
                                        if (failure) {
                                            socket.reset();
                                            Failed(failure == asio::error::operation_aborted
                                                       ? "no answer within " +
                                                             Seconds(options.connectTimeout)
                                                       : failure.message());
                                            return;
                                        }
                                        // Errors are ignored: without the smaller buffer the link
                                        // still works, but a hub that stops reading is noticed
                                        // later.
                                        if (options.socketSendBuffer > 0) {
                                            asio::error_code ignored;
                                            socket->set_option(
                                                asio::socket_base::send_buffer_size(
                                                    options.socketSendBuffer),
                                                ignored);
                                        }
                                        Handshake(mine);
                                    });
            });
    }

    // The TCP connection is up: the library takes it from here.
    void Handshake(std::uint64_t mine) {
        websocketpp::lib::error_code ec;
        con = client.get_connection(options.url.Text(), ec);
        if (ec || !con) {
            socket.reset();
            con.reset();
            Failed("not a URL the client takes (" + ec.message() + ")");
            return;
        }
        // The connected socket replaces the connection's own unopened one, so start() goes
        // straight to the WebSocket handshake. The handlers are set before start() so that no
        // result can be missed.
        con->get_raw_socket() = std::move(*socket);
        socket.reset();
        con->set_open_handler([this, mine](Handle) {
            if (mine == attempt) OnOpen();
        });
        con->set_fail_handler([this, mine](Handle hdl) {
            if (mine == attempt) OnFail(hdl);
        });
        con->set_close_handler([this, mine](Handle hdl) {
            if (mine == attempt) OnClose(hdl);
        });
        con->set_message_handler([this, mine](Handle, WsClient::message_ptr frame) {
            if (mine == attempt) OnMessage(frame);
        });
        con->start();
    }

    void OnOpen() {
        timer.cancel();
        open = true;
        // The next loss starts again from the shortest wait, however long the waits had grown
        // before this link.
        retry = options.firstRetry;
        lastFailure.clear();
        cutReason.clear();
        reportedBadFrame = false;
        reportedOwnId = false;
        // Lets the first Answer on the new link through at once, even within answerInterval of one
        // given on the old link.
        answered = false;
        Log::Out("FRP hub " + url + ": connected");
        SetState(State::Connected, "connected");
        // Needs open to be set already, because Publish drops everything while it is false.
        if (handlers.greeting) Publish(handlers.greeting());
    }

    void OnFail(const Handle& hdl) {
        WsClient::connection_ptr failed = client.get_con_from_hdl(hdl);
        std::string reason = cutReason;
        if (reason.empty()) {
            const int status = failed->get_response_code();
            // Status 101 means the upgrade was accepted and 0 that no response was read, so in
            // both cases the library's error text is used. A 404 becomes "the server answered HTTP
            // 404 (no FRP hub on that path)".
            reason = status > 0 && status != 101
                         ? "the server answered HTTP " + std::to_string(status) +
                               (status == 404 ? " (no FRP hub on that path)" : "")
                         : failed->get_ec().message();
        }
        con.reset();
        Failed(reason);
    }

    void OnClose(const Handle& hdl) {
        WsClient::connection_ptr closed = client.get_con_from_hdl(hdl);
        std::string reason = cutReason;
        if (reason.empty()) {
            const int code = closed->get_remote_close_code();
            // These two codes stand for a close without a stated code and for a link that ended
            // with no close frame. Any other code is shown, for example "the hub closed it
            // (1001)".
            reason = code == websocketpp::close::status::no_status ||
                             code == websocketpp::close::status::abnormal_close
                         ? "the connection broke"
                         : "the hub closed it (" + std::to_string(code) + ")";
            if (closed->get_local_close_code() == websocketpp::close::status::message_too_big) {
                reason = "the hub sent a frame over the size limit";
            }
        }
        con.reset();
        const bool wasOpen = open;
        open = false;
        if (stopping) {
            SetEnded();
            return;
        }
        if (wasOpen) {
            // The loss of a working link is always logged. Storing the reason keeps Failed quiet
            // if the next attempt fails in the same way.
            Log::Err("FRP hub " + url + ": connection lost (" + reason + "); will keep trying");
            lastFailure = reason;
            Wait(reason);
            return;
        }
        Failed(reason);
    }

    // An attempt failed: said once per reason, then tried again later.
    void Failed(const std::string& reason) {
        timer.cancel();
        if (stopping) {
            SetEnded();
            return;
        }
        if (reason != lastFailure) {
            Log::Err("FRP hub " + url + ": cannot connect (" + reason + "); will keep trying");
            lastFailure = reason;
        }
        Wait(reason);
    }

    void Wait(const std::string& reason) {
        const std::chrono::milliseconds delay = retry;
        // The current wait uses the old value and the doubled one is kept for the next. With the
        // default options the waits are 1, 2, 4, 8 and then 15 s.
        retry = std::min(retry * 2, options.mostRetry);
        SetState(State::Waiting, SingleLine(reason, 200) + ", trying again in " + Seconds(delay));
        // Makes late callbacks of the attempt that just failed stale, so they cannot schedule a
        // second retry beside this one.
        const std::uint64_t mine = ++attempt;
        timer.expires_after(delay);
        timer.async_wait([this, mine](const asio::error_code& ec) {
            if (!ec && mine == attempt) Attempt();
        });
    }

    void OnMessage(const WsClient::message_ptr& frame) {
        const std::string& payload = frame->get_payload();
        const FrpInbound inbound =
            FrpInbound::Read(frame->get_opcode() == websocketpp::frame::opcode::text, payload);
        if (!inbound.valid) {
            if (!reportedBadFrame) {
                reportedBadFrame = true;
                Log::Err("FRP hub " + url +
                         " passed on a frame that is not a JSON message; such frames are ignored");
            }
            return;
        }
        // With no hosted id configured the check is off; otherwise a message without a sender
        // could match the empty id.
        if (!options.hostedActorId.empty() && inbound.from == options.hostedActorId) {
            if (!reportedOwnId) {
                reportedOwnId = true;
                Log::Err("FRP hub " + url + " passed on " + SingleLine(inbound.kind, 64) +
                         " under this bridge's own actor id; such messages are ignored");
            }
            return;
        }
        if (handlers.message) handlers.message(inbound, payload);
    }

    void Publish(const std::vector<std::string>& messages) {
        if (!open || !con) return;
        for (const std::string& text : messages) {
            const std::size_t waiting = con->get_buffered_amount();
            // Checked before each message, counting the one about to go: with a limit of 1048576
            // and 1048000 bytes waiting, a text of 577 bytes cuts the link. The messages left in
            // the list are dropped, and the library's report of the closed socket leads to the
            // retry.
            if (waiting + text.size() > options.maxQueuedBytes) {
                // A hub that takes nothing must not make the bridge hold more.
                cutReason = "it is not reading (" + std::to_string(waiting) + " bytes waiting)";
                asio::error_code ignored;
                con->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                con->get_raw_socket().close(ignored);
                return;
            }
            con->send(text, websocketpp::frame::opcode::text);
        }
    }
};

// The URL text is taken before options is moved into Impl. This relies on m_url being declared
// before m_impl in the header.
FrpUplink::FrpUplink(FrpLoop& loop, FrpUplinkOptions options, Handlers handlers)
    : m_url(options.url.Text()),
      m_impl(std::make_unique<Impl>(loop, std::move(options), std::move(handlers), m_url)) {}

// Defined here because destroying the unique_ptr needs the complete Impl. Posted work and
// callbacks hold a plain pointer to it, so the loop must have stopped first.
FrpUplink::~FrpUplink() = default;

void FrpUplink::Start() {
    Impl* impl = m_impl.get();
    impl->loop.Post([impl] { impl->Attempt(); });
}

void FrpUplink::Publish(const std::vector<std::string>& messages) {
    m_impl->Publish(messages);
}

void FrpUplink::Answer(const std::vector<std::string>& messages) {
    Impl& impl = *m_impl;
    const Clock::time_point now = Clock::now();
    // Measured from the last answer let through, not the last request: with 500 ms, calls at 0,
    // 300 and 500 ms send the first and third. The others are dropped, not queued.
    if (impl.answered && now - impl.answeredAt < impl.options.answerInterval) return;
    impl.answered = true;
    impl.answeredAt = now;
    impl.Publish(messages);
}

void FrpUplink::BeginStop(std::vector<std::string> last) {
    Impl* impl = m_impl.get();
    impl->loop.Post([impl, last = std::move(last)] {
        impl->stopping = true;
        // Silences the pending callbacks, including the connection's present handlers, which is
        // why a close in progress needs the new ones set below.
        ++impl->attempt;
        impl->timer.cancel();
        impl->resolver.cancel();
        impl->socket.reset();
        if (impl->con && impl->open) {
            impl->Publish(last);
            websocketpp::lib::error_code ec;
            // The goodbye was queued first, so it goes out ahead of the close frame.
            impl->con->close(websocketpp::close::status::going_away, "", ec);
            if (!ec) {
                // The close handler ends it once the hub has answered.
                const WsClient::connection_ptr con = impl->con;
                con->set_close_handler([impl](Handle) { impl->SetEnded(); });
                con->set_fail_handler([impl](Handle) { impl->SetEnded(); });
                return;
            }
        }
        // Reached when the handshake is unfinished or the close could not be started. No answer is
        // waited for, so the end is signalled at once.
        if (impl->con) {
            asio::error_code ignored;
            impl->con->get_raw_socket().close(ignored);
        }
        impl->SetEnded();
    });
}

void FrpUplink::WaitStopped(std::chrono::steady_clock::time_point deadline) {
    Impl& impl = *m_impl;
    std::unique_lock<std::mutex> lock(impl.mutex);
    // The state changes notify the same condition variable, so the predicate keeps those from
    // ending the wait. It returns at once if the link has already ended, and at the deadline
    // without telling the caller which it was.
    impl.changedCv.wait_until(lock, deadline, [&impl] { return impl.ended; });
}

FrpUplink::State FrpUplink::CurrentState() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->state;
}

std::string FrpUplink::StateText() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->text;
}

}  // namespace sevrin
