/*
 * Runs a WebSocket server that plays a device: it greets a new client, repeats a heartbeat, plays
 * queued shots and, when the options ask for it, drops links or sends faulty frames. Listen must
 * come first, as it creates the timers; then Run starts the thread that owns the connection state,
 * and Stop ends it. Timers drive the work: a wait ends in a handler that acts on the open links
 * and may arm the timer again. OnOpen arms the shot and drop timers, which are not armed again
 * when they fire with nobody listening.
 */
#include "emulator/DeviceServer.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "base/Log.h"
#include "base/LogText.h"
#include "device_link/DeviceProtocol.h"
#include "emulator/FaultFrames.h"
#include "platform/SocketApi.h"

namespace sevrin {

namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Handle = websocketpp::connection_hdl;

// How long Stop lets closing handshakes finish before it cuts them off.
constexpr std::chrono::milliseconds kCloseGrace{100};
// An abrupt drop waits while frames are still queued, so that everything
// reported as sent really left.
constexpr std::chrono::milliseconds kDrainRetry{5};

}  // namespace

// Everything below runs on the server's own thread, except Listen (before it
// starts) and Stop (which only posts work to it and waits).
struct DeviceServer::Impl {
    // The members are initialised in the order of their declaration, so options is already filled
    // when random takes its seed from it.
    Impl(std::string greetingBody, ShotSource source, DeviceServerOptions opts)
        : greeting(DeviceProtocol::AddLengthPrefix(greetingBody)),
          shots(std::move(source)),
          options(std::move(opts)),
          random(options.faultSeed) {}

    bool Listen();
    void Run();
    void Stop();

    bool Validate(Handle hdl);
    void OnOpen(Handle hdl);
    void OnGone(Handle hdl, bool failed);
    void SendTo(Handle hdl, const std::string& message, const std::string& label);
    bool Listening(const Handle& hdl);
    void ArmHeartbeat();
    void ArmShot();
    void PlayShot();
    void ArmDrop(std::chrono::milliseconds delay);
    void DropLinks();
    void ArmGarbage();

    Server server;
    std::string greeting;
    // Framed and stored before the thread starts, then only read, so it needs no lock.
    std::string heartbeat;
    ShotSource shots;
    DeviceServerOptions options;
    uint16_t port = 0;

    // Made in Listen, once the server has its io_service.
    std::unique_ptr<boost::asio::steady_timer> heartbeatTimer;
    std::unique_ptr<boost::asio::steady_timer> shotTimer;
    std::unique_ptr<boost::asio::steady_timer> dropTimer;
    std::unique_ptr<boost::asio::steady_timer> garbageTimer;
    std::mt19937_64 random;
    // True while a drop is pending, so that another client's arrival does not restart the wait.
    bool dropArmed = false;
    // Counts the rounds carried out; its parity chooses between a proper close and an abrupt cut.
    std::size_t drops = 0;
    std::size_t faults = 0;
    // owner_less compares the handles' ownership, not the objects, so an entry can still be found
    // and erased after its connection object is gone.
    std::map<Handle, std::string, std::owner_less<Handle>> open;  // handle -> peer
    // Cut abruptly, but the library has not noticed yet: what it would still
    // take for them never leaves, so nothing more is sent (and reported) there.
    std::set<Handle, std::owner_less<Handle>> cut;
    bool shotArmed = false;
    // Written and read on the server's thread only, which is why a plain bool is enough.
    bool stopping = false;

    std::thread thread;
    // Guards done, the one flag that the server's thread hands to the thread waiting in Stop.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
};

bool DeviceServer::Impl::Listen() {
    const std::string where = options.bindAddress + ":" + std::to_string(options.port);
    websocketpp::lib::error_code ec;
    boost::system::error_code bec;
    const auto address = boost::asio::ip::make_address_v4(options.bindAddress, bec);
    if (bec) {
        Log::Err("WebSocket server: cannot listen on " + where + ": not an IPv4 address");
        return false;
    }
    // The library's own logging is switched off; what matters is reported through Log.
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio(ec);
    if (ec) {
        Log::Err("WebSocket server: cannot start: " + ec.message());
        return false;
    }
    heartbeatTimer = std::make_unique<boost::asio::steady_timer>(server.get_io_service());
    shotTimer = std::make_unique<boost::asio::steady_timer>(server.get_io_service());
    dropTimer = std::make_unique<boost::asio::steady_timer>(server.get_io_service());
    garbageTimer = std::make_unique<boost::asio::steady_timer>(server.get_io_service());
    server.set_validate_handler([this](Handle hdl) { return Validate(hdl); });
    server.set_open_handler([this](Handle hdl) { OnOpen(hdl); });
    server.set_close_handler([this](Handle hdl) { OnGone(hdl, false); });
    server.set_fail_handler([this](Handle hdl) { OnGone(hdl, true); });
    server.set_message_handler([](Handle, Server::message_ptr) {
        // The device reads nothing from its client.
    });
    server.set_reuse_addr(platform::kReuseAddressOnlyRebinds);
    server.set_tcp_pre_bind_handler([](const auto& acceptor) {
        websocketpp::lib::error_code result;
        if (!platform::SetExclusiveAddressUse(acceptor->native_handle())) {
            // The system's error number, in the category of a default code.
            result.assign(platform::LastSocketError(), result.category());
        }
        return result;
    });
    server.listen(boost::asio::ip::tcp::endpoint(address, options.port), ec);
    if (ec) {
        Log::Err("WebSocket server: cannot listen on " + where + ": " + ec.message());
        return false;
    }
    // Asked from the socket, because with options.port 0 the system has picked the number.
    port = server.get_local_endpoint(bec).port();
    // The library settles the host byte order lazily, in a static that
    // threads would race to write on their first frame: settle it up front.
    websocketpp::lib::net::_htonll(0);
    server.start_accept(ec);
    if (ec) {
        Log::Err("WebSocket server: cannot accept on " + where + ": " + ec.message());
        return false;
    }
    return true;
}

void DeviceServer::Impl::Run() {
    // The first timers are armed on the new thread, before the event loop runs, so they are never
    // touched by two threads at once.
    thread = std::thread([this] {
        ArmHeartbeat();
        ArmGarbage();
        try {
            server.run();
        } catch (const std::exception& e) {
            Log::Err(std::string("WebSocket server stopped: ") + e.what());
        }
        {
            // Set after an exception too, so Stop need not wait out the full grace. Setting it
            // under the lock keeps the notification from falling between Stop's test and its wait.
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
        }
        doneChanged.notify_all();
    });
}

void DeviceServer::Impl::Stop() {
    // Covers a server that never ran and a second call, such as the destructor's after an explicit
    // Stop. Stop must not be called on the server's thread, which cannot join itself.
    if (!thread.joinable()) return;
    // Posted because stopping, open and the timers belong to the server's thread; touching them
    // from here would be a data race.
    boost::asio::post(server.get_io_service(), [this] {
        stopping = true;
        websocketpp::lib::error_code ec;
        server.stop_listening(ec);
        heartbeatTimer->cancel();
        shotTimer->cancel();
        dropTimer->cancel();
        garbageTimer->cancel();
        for (auto& entry : open) {
            server.close(entry.first, websocketpp::close::status::going_away, "", ec);
        }
    });
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        // Ends before the 100 ms are over when all closing handshakes finish: with no listener,
        // timer or connection left, run() has no work and returns.
        doneChanged.wait_for(lock, kCloseGrace, [this] { return done; });
    }
    server.stop();  // whatever is still closing is cut off
    thread.join();
}

bool DeviceServer::Impl::Validate(Handle hdl) {
    Server::connection_ptr con = server.get_con_from_hdl(hdl);
    // The whole resource must match, so with a path of "/ws" a request for "/ws/" is answered with
    // 404.
    if (con->get_resource() == options.path) return true;
    Log::Out("rejected a connection to " + SingleLine(con->get_resource()) + " from " +
             con->get_remote_endpoint());
    con->set_status(websocketpp::http::status_code::not_found);
    return false;
}

void DeviceServer::Impl::OnOpen(Handle hdl) {
    const std::string peer = server.get_con_from_hdl(hdl)->get_remote_endpoint();
    // A handshake that completes after Stop's work has run was not in open for its closing loop,
    // so the link is closed here and never recorded.
    if (stopping) {
        websocketpp::lib::error_code ec;
        server.close(hdl, websocketpp::close::status::going_away, "", ec);
        return;
    }
    open[hdl] = peer;
    Log::Out("client connected from " + peer);
    // Sent from within the open handler, so no heartbeat, shot or garbage frame can get ahead of
    // the greeting on this link.
    SendTo(hdl, greeting, "LcdState");
    // A pending shot wait is left alone: arming it again would cancel it and push the shot back
    // with every new client. A client that joins late gets only the shots still to come.
    if (!shotArmed && !shots.Done()) ArmShot();
    if (!dropArmed) ArmDrop(std::chrono::milliseconds(0));
}

void DeviceServer::Impl::OnGone(Handle hdl, bool failed) {
    auto it = open.find(hdl);
    // A link turned away while stopping has no entry either.
    if (it == open.end()) return;  // never opened: rejected or failed handshake
    Log::Out("client disconnected: " + it->second + (failed ? " (failed)" : ""));
    open.erase(it);
    cut.erase(hdl);
}

bool DeviceServer::Impl::Listening(const Handle& hdl) {
    // A connection already closing counts as gone.
    websocketpp::lib::error_code ec;
    Server::connection_ptr con = server.get_con_from_hdl(hdl, ec);
    // The error is tested first because con is null when the handle has expired.
    return !ec && cut.count(hdl) == 0 && con->get_state() == websocketpp::session::state::open;
}

void DeviceServer::Impl::SendTo(Handle hdl, const std::string& message, const std::string& label) {
    websocketpp::lib::error_code ec;
    // The overload with an error code does not throw, so a link that has just gone cannot end the
    // event loop. Success means the frame was queued, not that the client has received it.
    server.send(hdl, message, websocketpp::frame::opcode::text, ec);
    if (ec) {
        Log::Err("could not send " + label + ": " + ec.message());
    } else {
        Log::Out("sent " + label);
    }
}

void DeviceServer::Impl::ArmHeartbeat() {
    // A period of 0 or less switches the heartbeat off.
    if (options.heartbeatPeriod.count() <= 0 || stopping) return;
    heartbeatTimer->expires_after(options.heartbeatPeriod);
    heartbeatTimer->async_wait([this](const boost::system::error_code& ec) {
        // A cancelled wait arrives here with an error, but a handler already queued when cancel
        // was called arrives without one, so stopping has to be tested as well.
        if (ec || stopping) return;
        for (auto& entry : open) {
            if (Listening(entry.first)) SendTo(entry.first, heartbeat, "RetDevLiveEth");
        }
        ArmHeartbeat();
    });
}

void DeviceServer::Impl::ArmShot() {
    shotArmed = true;
    shotTimer->expires_after(options.shotInterval);
    shotTimer->async_wait([this](const boost::system::error_code& ec) {
        // Cleared before anything else, so that PlayShot or the next client's arrival can arm the
        // timer again.
        shotArmed = false;
        if (ec || stopping) return;
        PlayShot();
    });
}

void DeviceServer::Impl::PlayShot() {
    // With nobody listening the shot stays queued; the next client's arrival
    // re-arms the timer.
    std::vector<Handle> listeners;
    for (auto& entry : open) {
        if (Listening(entry.first)) listeners.push_back(entry.first);
    }
    // Tested before Next is called, so no step is taken from the source without a client to
    // receive it.
    if (listeners.empty()) return;
    std::vector<ShotSource::Message> step;
    if (!shots.Next(step)) return;
    // Goes message by message, so every listener gets the step in the same order: two messages and
    // three listeners make six sends. The prefix is added once per message, not once per client.
    for (const ShotSource::Message& message : step) {
        const std::string framed = DeviceProtocol::AddLengthPrefix(message.body);
        for (const Handle& hdl : listeners) SendTo(hdl, framed, message.label);
    }
    if (shots.Done()) {
        Log::Out("all shots sent");
    } else {
        ArmShot();
    }
}

// A delay of 0 asks for a random one between the two limits, both included; a positive delay is
// used as given, as in the retry from DropLinks. The same seed repeats the same sequence of picks.
void DeviceServer::Impl::ArmDrop(std::chrono::milliseconds delay) {
    if (options.dropLinkMax.count() <= 0 || stopping) return;
    if (delay.count() <= 0) {
        // The distribution needs its low end not above its high end. With a minimum of 8000 and a
        // maximum of 5000, low becomes 5000 and the delay is exactly 5000.
        const auto low = std::min(options.dropLinkMin, options.dropLinkMax).count();
        std::uniform_int_distribution<long long> pick(low, options.dropLinkMax.count());
        delay = std::chrono::milliseconds(pick(random));
    }
    dropArmed = true;
    dropTimer->expires_after(delay);
    dropTimer->async_wait([this](const boost::system::error_code& ec) {
        dropArmed = false;
        if (ec || stopping) return;
        DropLinks();
    });
}

void DeviceServer::Impl::DropLinks() {
    std::vector<std::pair<Server::connection_ptr, std::string>> links;
    for (auto& entry : open) {
        if (Listening(entry.first))
            links.emplace_back(server.get_con_from_hdl(entry.first), entry.second);
    }
    if (links.empty()) return;  // the next client's arrival arms it again
    // Rounds alternate: drops 0 closes properly, 1 cuts abruptly, 2 closes properly again.
    const bool abrupt = drops % 2 == 1;
    if (abrupt) {
        for (const auto& link : links) {
            // One link with queued data postpones the cut for all of them. drops has not been
            // raised yet, so the retry 5 ms later is still an abrupt round.
            if (link.first->get_buffered_amount() > 0) {
                ArmDrop(kDrainRetry);
                return;
            }
        }
    }
    ++drops;
    for (const auto& link : links) {
        Log::Out("dropping the link to " + link.second + (abrupt ? " (abruptly)" : ""));
        if (abrupt) {
            boost::system::error_code bec;
            // Ends the TCP stream without a close frame, so the client sees the link break in the
            // middle of a session. The entry stays in open until the library notices and calls
            // OnGone.
            link.first->get_raw_socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, bec);
            cut.insert(link.first->get_handle());
        } else {
            websocketpp::lib::error_code ec;
            // No entry in cut is needed here: close takes the connection out of the open state,
            // and Listening tests that state. The timer stays unarmed until OnOpen sees the next
            // client.
            link.first->close(websocketpp::close::status::going_away, "", ec);
        }
    }
}

void DeviceServer::Impl::ArmGarbage() {
    if (options.garbagePeriod.count() <= 0 || stopping) return;
    garbageTimer->expires_after(options.garbagePeriod);
    garbageTimer->async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopping) return;
        // Without a link the round is not counted, so the sequence of faults waits for a client
        // instead of running on unseen.
        if (!open.empty()) {
            for (const FaultFrames::Frame& frame : FaultFrames::Next(faults)) {
                for (auto& entry : open) {
                    if (!Listening(entry.first)) continue;
                    websocketpp::lib::error_code sendError;
                    // Sent directly instead of through SendTo, because a frame may be binary. The
                    // payload goes out as it is, with no length prefix added, and a failed send is
                    // passed over.
                    server.send(entry.first, frame.payload,
                                frame.binary ? websocketpp::frame::opcode::binary
                                             : websocketpp::frame::opcode::text,
                                sendError);
                    if (!sendError) Log::Out("sent garbage: " + frame.label);
                }
            }
            ++faults;
        }
        ArmGarbage();
    });
}

DeviceServer::DeviceServer(std::string greeting, ShotSource shots, DeviceServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(greeting), std::move(shots), std::move(options))) {}

DeviceServer::~DeviceServer() {
    // The thread works on Impl, so it must be joined before m_impl is destroyed.
    Stop();
}

bool DeviceServer::Listen() {
    return m_impl->Listen();
}

uint16_t DeviceServer::Port() const {
    // Stays 0 until Listen has bound the socket.
    return m_impl->port;
}

// Call it once, after Listen has returned true: the new thread uses the timers and the event loop
// that Listen sets up.
void DeviceServer::Run(std::string heartbeat) {
    m_impl->heartbeat = DeviceProtocol::AddLengthPrefix(heartbeat);
    m_impl->Run();
}

void DeviceServer::Stop() {
    m_impl->Stop();
}

}  // namespace sevrin
