#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/ChangeNotifier.h"
#include "platform/SendAll.h"
#include "platform/SocketApi.h"

namespace sevrin {

// Blocking IPv4 client shared by the simulator senders. Up to three threads use
// one client: a connect loop, a receive loop and the thread that sends. The
// handle is leased for each socket call, so no thread ever passes a closed (and
// possibly reused) descriptor to the system; Disconnect shuts the socket down
// to wake the holders and closes it once they have let go.
class TcpClient {
public:
    // The first bytes of every new connection. Runs inside Connect, once the
    // connection is open and before any Send can put bytes on it.
    using Greeting = std::function<std::string()>;
    // Runs right before a message goes on the wire, in wire order; not run for
    // a message that is dropped.
    using Announce = std::function<void()>;
    // Asked in wire order right before a message goes out: false when the
    // message already went out another way (a greeting carried it), and it
    // then counts as sent without going out again.
    using StillWanted = std::function<bool()>;

    static constexpr std::chrono::milliseconds kDefaultSendStallTimeout{2000};

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // How long a send may go without progress before the connection is given
    // up. Set before the client is shared between threads.
    void SetSendStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    // Called after a connection opened (its greeting sent), after one ended,
    // and when a connect attempt fails with another error than the last one.
    // Runs on the thread that saw the change, with no lock of the client held.
    void SetChangeHandler(std::function<void()> handler) { m_onChange.Set(std::move(handler)); }

    // host must be a dotted IPv4 literal; names are not looked up. True when
    // the connection is open and its greeting, if any, went out whole.
    bool Connect(const std::string& host, int port, const Greeting& greeting = {});
    // Puts the whole range on the wire (one message is never left half sent);
    // returns length, or -1. Calls are serialised, so messages from several
    // threads never interleave. A peer that takes nothing for the stall
    // timeout loses its connection.
    int Send(const char* data, int length, const Announce& announce = {},
             const StillWanted& stillWanted = {});
    // At most capacity - 1 bytes, followed by a zero byte. 0 when the peer
    // closed, negative on error or when the connection was ended meanwhile.
    // connection, when given, receives the number of the connection read
    // (each new connection has a higher one).
    int Receive(char* buffer, int capacity, std::uint64_t* connection = nullptr);
    void Disconnect();
    bool IsConnected() const { return m_connected.load(); }
    // The system's number of the last failed connect attempt (-1: the host
    // is not an IPv4 literal); 0 once a connection opened.
    int LastConnectError() const { return m_lastConnectError.load(); }

    // Disconnects for good: later Connect calls fail without a line. The
    // owner's destructor calls it so that no loop can open a new connection
    // while it is being joined.
    void Shutdown();

private:
    // One socket call's hold on the current socket.
    struct Lease {
        platform::SocketHandle socket = platform::kInvalidSocket;
        std::uint64_t connection = 0;  // which connection the socket serves
    };
    using Outcome = platform::SendAllResult::Outcome;

    // An empty lease when there is no socket, it is being closed, or (for
    // traffic) the connection is not open yet.
    Lease Take(bool openOnly);
    // Ends a lease; true when Disconnect ended the socket meanwhile (the
    // call's failure is then ours, not the peer's, and is not reported).
    bool Release();
    // Reports a send that did not complete and ends its connection when the
    // stream cannot go on.
    void SendFailed(Outcome outcome, int error, bool partly, std::uint64_t connection,
                    const std::string& peer);
    // Ends the given connection (0: whichever is current); a later one is
    // left alone.
    void EndConnection(std::uint64_t connection);
    void CloseUnusedLocked();
    void ConnectFailed(int error);
    bool IsShutDown() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::uint64_t m_connection = 0;  // the current socket's number
    std::uint64_t m_connectionCount = 0;
    int m_users = 0;                 // calls holding a lease on m_socket
    bool m_closing = false;          // Disconnect waits for the leases to end
    bool m_shutdown = false;
    std::mutex m_sendMutex;  // one message on the wire at a time, greeting first
    std::string m_peer;      // host:port of the connection; under m_sendMutex
    std::chrono::milliseconds m_stallTimeout = kDefaultSendStallTimeout;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_lastConnectError{0};
    ChangeNotifier m_onChange;
};

}  // namespace sevrin
