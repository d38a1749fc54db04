#include "senders/TcpClient.h"

#include <cstdint>
#include <exception>

#include "base/Log.h"

namespace sevrin {

TcpClient::~TcpClient() {
    try {
        Disconnect();
    } catch (...) {
    }
}

TcpClient::Lease TcpClient::Take(bool openOnly) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket == platform::kInvalidSocket || m_closing) return {};
    // A socket still connecting, or still greeting, carries no traffic yet.
    if (openOnly && !m_connected.load()) return {};
    ++m_users;
    return {m_socket, m_connection};
}

bool TcpClient::Release() {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_users;
        ended = m_closing || m_shutdown;
    }
    m_changed.notify_all();
    return ended;
}

bool TcpClient::IsShutDown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shutdown;
}

void TcpClient::CloseUnusedLocked() {
    platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
}

bool TcpClient::Connect(const std::string& host, int port, const Greeting& greeting) {
    if (m_connected.load()) {
        Log::Err("Already connected to server.");
        return false;
    }
    platform::SocketHandle s = platform::kInvalidSocket;
    std::uint64_t connection = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A Disconnect still waiting for its leases finishes first.
        m_changed.wait(lock, [this] { return !m_closing; });
        if (m_shutdown) return false;
        if (m_socket != platform::kInvalidSocket) {
            // Another thread connected (or is connecting) meanwhile.
            lock.unlock();
            Log::Err("Already connected to server.");
            return false;
        }
        s = platform::OpenTcpSocket();
        if (s == platform::kInvalidSocket) {
            const int error = platform::LastSocketError();
            lock.unlock();
            Log::Err("Create socket failed: " + std::to_string(error));
            return false;
        }
        // Published with a lease, so that Disconnect can abort the attempt.
        m_socket = s;
        m_connection = ++m_connectionCount;
        connection = m_connection;
        m_users = 1;
    }

    platform::Endpoint4 to;
    to.port = static_cast<uint16_t>(port);
    const bool addressOk = platform::ParseIPv4Literal(host, to.address);
    const bool connected = addressOk && platform::Connect(s, to);
    const int error = connected ? 0 : platform::LastSocketError();

    if (!connected) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_users;
            ended = m_closing || m_shutdown;
            if (!ended) CloseUnusedLocked();
        }
        m_changed.notify_all();
        if (ended) return false;  // Disconnect closes the socket
        if (!addressOk) {
            Log::Err("Invalid server address: " + host);
        } else {
            Log::Err("Connect to server failed: " + std::to_string(error));
        }
        ConnectFailed(addressOk ? error : -1);
        return false;
    }

    // Other threads may send as soon as the connection counts as open, so the
    // greeting takes the send order first: a message racing with it waits and
    // goes out after it.
    std::unique_lock<std::mutex> sendLock(m_sendMutex);
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = m_closing || m_shutdown;
        if (!ended) m_connected.store(true);
    }
    if (ended) {
        Release();
        return false;
    }
    const std::string peer = host + ":" + std::to_string(port);
    m_peer = peer;
    Log::Out("Connected to server " + peer);
    if (!greeting) {
        Release();
        sendLock.unlock();
        m_lastConnectError.store(0);
        m_onChange.Notify();
        return true;
    }
    platform::SendAllResult result;
    try {
        const std::string bytes = greeting();
        result = platform::SendAll(s, bytes.data(), bytes.size(), m_stallTimeout);
    } catch (const std::exception& e) {
        // The lease must end whatever happens, or Disconnect would wait for ever.
        result.outcome = Outcome::Failed;
        Log::Err("Greeting for " + peer + " could not be built: " + e.what());
    }
    if (result.outcome != Outcome::Sent) {
        // A connection without its greeting is no use to the simulator: no
        // message waiting for the send order may go out on it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected.store(false);
    }
    ended = Release();
    sendLock.unlock();
    if (result.outcome == Outcome::Sent) {
        m_lastConnectError.store(0);
        m_onChange.Notify();
        return true;
    }
    if (!ended) {
        if (result.error != 0 || result.outcome == Outcome::Stalled) {
            SendFailed(result.outcome, result.error, true, connection, peer);
        } else {
            EndConnection(connection);
        }
    }
    return false;
}

void TcpClient::ConnectFailed(int error) {
    // A simulator that is not running fails the same way every period; only
    // news is worth a call.
    if (m_lastConnectError.exchange(error) != error) m_onChange.Notify();
}

void TcpClient::SendFailed(Outcome outcome, int error, bool partly, std::uint64_t connection,
                           const std::string& peer) {
    if (outcome == Outcome::Stalled) {
        Log::Err("Send stalled: no progress for " + std::to_string(m_stallTimeout.count()) +
                 " ms on " + peer + ", dropping the connection");
        // The peer would stall every later message the same way.
        EndConnection(connection);
        return;
    }
    Log::Err("Send failed: " + std::to_string(error));
    // A reset means the peer is gone; after part of a message the stream is
    // corrupt whatever the error, and only a new connection repairs it.
    if (platform::IsConnectionGoneError(error) || partly) EndConnection(connection);
}

int TcpClient::Send(const char* data, int length, const Announce& announce,
                    const StillWanted& stillWanted) {
    if (!m_connected.load()) {
        Log::Err("Not connected to server.");
        return -1;
    }
    if (length < 0) return -1;
    platform::SendAllResult result;
    Lease lease;
    std::string peer;
    {
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        lease = Take(true);
        if (lease.socket == platform::kInvalidSocket) return -1;  // ended just now: dropped
        if (stillWanted && !stillWanted()) {
            Release();
            return length;
        }
        if (announce) announce();
        // With a stall timeout: a peer that stopped reading must not hold the
        // caller (its output's worker) for longer.
        result =
            platform::SendAll(lease.socket, data, static_cast<std::size_t>(length), m_stallTimeout);
        const bool ended = Release();
        if (result.outcome == Outcome::Sent) return length;
        if (ended) return -1;
        peer = m_peer;
    }
    // Outside the send order: ending the connection waits for the other
    // leases, and the connect loop may hold one while it waits for that order.
    SendFailed(result.outcome, result.error, result.sent > 0, lease.connection, peer);
    return -1;
}

int TcpClient::Receive(char* buffer, int capacity, std::uint64_t* connection) {
    if (!m_connected.load()) {
        if (!IsShutDown()) Log::Err("Not connected to server.");
        return -1;
    }
    if (capacity < 2) {
        Log::Err("Recv failed: buffer of " + std::to_string(capacity) + " bytes is too small");
        return -1;
    }
    const Lease lease = Take(true);
    if (lease.socket == platform::kInvalidSocket) return -1;
    if (connection) *connection = lease.connection;
    long n = 0;
    int error = 0;
    for (;;) {
        n = platform::ReceiveSome(lease.socket, buffer, static_cast<std::size_t>(capacity - 1));
        if (n >= 0) break;
        error = platform::LastSocketError();
        if (!platform::IsInterruptedError(error)) break;
    }
    const bool ended = Release();
    if (n > 0) {
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    if (ended) return -1;  // woken by our own Disconnect
    if (n == 0) {
        Log::Out("Server disconnected.");
        EndConnection(lease.connection);
        return 0;
    }
    Log::Err("Recv failed: " + std::to_string(error));
    // Any receive error on a blocking stream lasts; repeating the call would
    // only spin. A fresh connection is the way out.
    EndConnection(lease.connection);
    return -1;
}

void TcpClient::Disconnect() {
    EndConnection(0);
}

void TcpClient::EndConnection(std::uint64_t connection) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_socket == platform::kInvalidSocket || m_closing) return;
        if (connection != 0 && connection != m_connection) return;
        m_closing = true;
        m_connected.store(false);
        // Wakes a blocked receive, send or connect on this socket.
        platform::ShutdownBoth(m_socket);
        m_changed.wait(lock, [this] { return m_users == 0; });
        CloseUnusedLocked();
        m_closing = false;
    }
    m_changed.notify_all();
    Log::Out("Disconnected from server.");
    m_onChange.Notify();
}

void TcpClient::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
    }
    m_changed.notify_all();
    Disconnect();
}

}  // namespace sevrin
