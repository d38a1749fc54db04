#include "senders/TcpClient.h"

#include <cstdint>

#include "base/Log.h"

namespace sevrin {

TcpClient::~TcpClient() {
    try {
        Disconnect();
    } catch (...) {
    }
}

platform::SocketHandle TcpClient::Lease() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket == platform::kInvalidSocket || m_closing) return platform::kInvalidSocket;
    ++m_users;
    return m_socket;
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

bool TcpClient::Connect(const std::string& host, int port) {
    if (m_connected.load()) {
        Log::Err("Already connected to server.");
        return false;
    }
    platform::SocketHandle s = platform::kInvalidSocket;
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
        m_users = 1;
    }

    platform::Endpoint4 to;
    to.port = static_cast<uint16_t>(port);
    const bool addressOk = platform::ParseIPv4Literal(host, to.address);
    const bool connected = addressOk && platform::Connect(s, to);
    const int error = connected ? 0 : platform::LastSocketError();

    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_users;
        ended = m_closing || m_shutdown;
        if (!ended) {
            if (connected) {
                m_connected.store(true);
            } else {
                CloseUnusedLocked();
            }
        }
    }
    m_changed.notify_all();
    if (ended) return false;  // Disconnect closes the socket
    if (!addressOk) {
        Log::Err("Invalid server address: " + host);
        return false;
    }
    if (!connected) {
        Log::Err("Connect to server failed: " + std::to_string(error));
        return false;
    }
    Log::Out("Connected to server " + host + ":" + std::to_string(port));
    return true;
}

int TcpClient::Send(const char* data, int length) {
    if (!m_connected.load()) {
        Log::Err("Not connected to server.");
        return -1;
    }
    if (length < 0) return -1;
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    const platform::SocketHandle s = Lease();
    if (s == platform::kInvalidSocket) return -1;  // ended just now: dropped like any other
    std::size_t sent = 0;
    const std::size_t total = static_cast<std::size_t>(length);
    int error = 0;
    while (sent < total) {
        const long n = platform::SendSome(s, data + sent, total - sent);
        if (n < 0) {
            error = platform::LastSocketError();
            if (platform::IsInterruptedError(error)) continue;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    const bool ended = Release();
    if (sent == total) return length;
    if (ended) return -1;
    Log::Err("Send failed: " + std::to_string(error));
    // A reset means the peer is gone; after part of a message the stream is
    // corrupt whatever the error, and only a new connection repairs it.
    if (platform::IsConnectionGoneError(error) || sent > 0) Disconnect();
    return -1;
}

int TcpClient::Receive(char* buffer, int capacity) {
    if (!m_connected.load()) {
        if (!IsShutDown()) Log::Err("Not connected to server.");
        return -1;
    }
    if (capacity < 2) {
        Log::Err("Recv failed: buffer of " + std::to_string(capacity) + " bytes is too small");
        return -1;
    }
    const platform::SocketHandle s = Lease();
    if (s == platform::kInvalidSocket) return -1;
    long n = 0;
    int error = 0;
    for (;;) {
        n = platform::ReceiveSome(s, buffer, static_cast<std::size_t>(capacity - 1));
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
        Disconnect();
        return 0;
    }
    Log::Err("Recv failed: " + std::to_string(error));
    // Any receive error on a blocking stream lasts; repeating the call would
    // only spin. A fresh connection is the way out.
    Disconnect();
    return -1;
}

void TcpClient::Disconnect() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_socket == platform::kInvalidSocket || m_closing) return;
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
