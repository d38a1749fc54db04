/*
 * Accepts TCP clients one at a time and feeds their bytes to a session chosen by the simulator
 * kind. Start opens the socket and launches the serve thread, plus a ping thread for E6.
 * m_sessionMutex keeps the two threads from using the session at once, and m_socketMutex guards
 * m_client against Stop. Stop wakes both threads, joins them and closes the listener.
 */
#include "simlistener/SimListener.h"

#include <utility>

#include "base/Log.h"
#include "platform/SendAll.h"
#include "simlistener/CreativeGolfSession.h"
#include "simlistener/E6Session.h"
#include "simlistener/GSproSession.h"
#include "simlistener/JsonStreamSession.h"

namespace sevrin {
namespace {

SimSession::Reply ReplyTo(platform::SocketHandle client) {
    // The handle is captured by value. Serve destroys the session that holds this function before
    // it closes the socket.
    return [client](const std::string& bytes) {
        // No stall timeout: a listener waits for its peer as long as it takes.
        return platform::SendAll(client, bytes.data(), bytes.size()).outcome ==
               platform::SendAllResult::Outcome::Sent;
    };
}

}  // namespace

SimListener::SimListener(SimListenerOptions options) : m_options(std::move(options)) {}

SimListener::~SimListener() {
    // Joins the threads; destroying a std::thread that is still joinable ends the program.
    Stop();
}

bool SimListener::Start() {
    const uint16_t port =
        m_options.port < 0 ? DefaultSimPort(m_options.kind) : static_cast<uint16_t>(m_options.port);
    const std::string where = m_options.bindAddress + ":" + std::to_string(port);
    uint32_t address = 0;
    if (!platform::ParseIPv4Literal(m_options.bindAddress, address)) {
        Log::Err("cannot listen on " + where + ": not an IPv4 address");
        return false;
    }
    m_listener = platform::OpenTcpSocket();
    if (m_listener == platform::kInvalidSocket) {
        Log::Err("cannot listen on " + where + ": no socket, error " +
                 std::to_string(platform::LastSocketError()));
        return false;
    }
    // Has to precede Bind to have an effect on it.
    platform::SetReuseAddress(m_listener);
    if (!platform::Bind(m_listener, {address, port}) || !platform::Listen(m_listener, 4)) {
        // The error code is read before CloseSocket, which could change it.
        Log::Err("cannot listen on " + where + ": error " +
                 std::to_string(platform::LastSocketError()));
        platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        return false;
    }
    // Read back from the socket because port 0 lets the system choose.
    m_port = platform::LocalPort(m_listener);
    Log::Out("listening on " + m_options.bindAddress + ":" + std::to_string(m_port));

    m_serveThread = std::thread(&SimListener::ServeLoop, this);
    if (m_options.kind == SimKind::E6 && m_options.pingPeriod.count() > 0) {
        m_pingThread = std::thread(&SimListener::PingLoop, this);
    }
    return true;
}

void SimListener::Stop() {
    // The flag is set first, so a thread woken by the shutdowns below sees it and ends. The
    // listener is closed only after the joins, as ServeLoop still uses it until then.
    m_stop.Stop();
    if (m_listener != platform::kInvalidSocket) platform::ShutdownBoth(m_listener);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_client != platform::kInvalidSocket) platform::ShutdownBoth(m_client);
    }
    if (m_pingThread.joinable()) m_pingThread.join();
    if (m_serveThread.joinable()) m_serveThread.join();
    if (m_listener != platform::kInvalidSocket) {
        platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
    }
}

void SimListener::ServeLoop() {
    while (!m_stop.IsStopped()) {
        platform::Endpoint4 from;
        const platform::SocketHandle client = platform::Accept(m_listener, from);
        if (client == platform::kInvalidSocket) {
            if (m_stop.IsStopped()) break;
            Log::Err("accept failed: error " + std::to_string(platform::LastSocketError()));
            // Do not spin on a persistent failure (out of descriptors, say).
            m_stop.SleepFor(std::chrono::milliseconds(100));
            continue;
        }
        // Runs on this thread, so a further client waits in the listen backlog until this one is
        // gone.
        Serve(client);
    }
}

void SimListener::Serve(platform::SocketHandle client) {
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_client = client;
        // Stop may have run between accept and here; its shutdown missed us.
        if (m_stop.IsStopped()) platform::ShutdownBoth(client);
    }
    Log::Out("client connected");
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_session = MakeSession(client);
    }

    char buffer[4096];
    for (;;) {
        const long n = platform::ReceiveSome(client, buffer, sizeof(buffer));
        if (n > 0) {
            // Locked only while the bytes are handled, not during the blocking receive, so pings
            // can go out while the client is silent.
            std::lock_guard<std::mutex> lock(m_sessionMutex);
            m_session->OnBytes(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0) {
            const int error = platform::LastSocketError();
            // An interrupted receive is retried; 0 bytes means the peer has closed, which ends the
            // loop without an error.
            if (platform::IsInterruptedError(error)) continue;
            if (!m_stop.IsStopped() && !platform::IsConnectionGoneError(error)) {
                Log::Err("receive failed: error " + std::to_string(error));
            }
        }
        break;
    }

    {
        // The session goes before the socket, so PingLoop cannot send on a closed handle.
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_session->OnClosed();
        m_session.reset();
    }
    {
        // Closing and clearing under one lock keeps Stop from shutting down a handle number the
        // system has already given to another socket.
        std::lock_guard<std::mutex> lock(m_socketMutex);
        platform::CloseSocket(client);
        m_client = platform::kInvalidSocket;
    }
    Log::Out("client disconnected");
}

void SimListener::PingLoop() {
    while (m_stop.SleepFor(m_options.pingPeriod)) {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        // Between clients there is no session, and the tick is skipped.
        if (m_session) m_session->OnTick();
    }
}

std::unique_ptr<SimSession> SimListener::MakeSession(platform::SocketHandle client) {
    const SenderSettings& s = m_options.settings;
    switch (m_options.kind) {
        case SimKind::E6:
            return std::make_unique<E6Session>(E6Challenge(s.e6DeveloperId, s.e6DeveloperKey),
                                               ReplyTo(client));
        case SimKind::CreativeGolf:
            return std::make_unique<CreativeGolfSession>(s.creativeGolfConnectorKey,
                                                         s.creativeGolfAppKey);
        case SimKind::GSPro:
            return std::make_unique<GSproSession>(ReplyTo(client), m_options.clubs);
        case SimKind::ProTee:
            // ProTee takes the plain JsonStreamSession below, which prints and never replies.
            break;
    }
    return std::make_unique<JsonStreamSession>();
}

}  // namespace sevrin
