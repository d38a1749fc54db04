#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/SocketApi.h"

namespace sevrin {

// Blocking IPv4 client shared by the simulator senders. Up to three threads use
// one client: a connect loop, a receive loop and the thread that sends. The
// handle is leased for each socket call, so no thread ever passes a closed (and
// possibly reused) descriptor to the system; Disconnect shuts the socket down
// to wake the holders and closes it once they have let go.
class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // host must be a dotted IPv4 literal; names are not looked up.
    bool Connect(const std::string& host, int port);
    // Puts the whole range on the wire (one message is never left half sent);
    // returns length, or -1. Calls are serialised, so messages from several
    // threads never interleave.
    int Send(const char* data, int length);
    // At most capacity - 1 bytes, followed by a zero byte. 0 when the peer
    // closed, negative on error or when the connection was ended meanwhile.
    int Receive(char* buffer, int capacity);
    void Disconnect();
    bool IsConnected() const { return m_connected.load(); }

    // Disconnects for good: later Connect calls fail without a line. The
    // owner's destructor calls it so that no loop can open a new connection
    // while it is being joined.
    void Shutdown();

private:
    // A handle lease for one call; kInvalidSocket when there is no socket or
    // it is being closed.
    platform::SocketHandle Lease();
    // Ends a lease; true when Disconnect ended the socket meanwhile (the
    // call's failure is then ours, not the peer's, and is not reported).
    bool Release();
    void CloseUnusedLocked();
    bool IsShutDown() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    int m_users = 0;         // calls holding a lease on m_socket
    bool m_closing = false;  // Disconnect waits for the leases to end
    bool m_shutdown = false;
    std::mutex m_sendMutex;  // one message on the wire at a time
    std::atomic<bool> m_connected{false};
};

}  // namespace sevrin
