#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/ChangeNotifier.h"
#include "base/StopSignal.h"
#include "senders/SenderStatus.h"
#include "senders/TcpClient.h"

namespace sevrin {

// What every simulator sender has: where its simulator listens and the
// periods of its connection. A sender's own options carry one of these with
// that simulator's port.
struct SimulatorLinkOptions {
    static constexpr std::chrono::milliseconds kDefaultReconnectPeriod{1000};

    std::string host = "127.0.0.1";  // the simulators run on the same PC
    int port = 0;
    std::chrono::milliseconds reconnectPeriod{kDefaultReconnectPeriod};
    std::chrono::milliseconds idleSleep{100};  // receive loop while not connected
    // A send that makes no progress this long ends the connection.
    std::chrono::milliseconds sendStallTimeout{TcpClient::kDefaultSendStallTimeout};

    // The defaults with a simulator's own port (and reconnect period).
    static SimulatorLinkOptions ToPort(
        int port, std::chrono::milliseconds reconnectPeriod = kDefaultReconnectPeriod) {
        SimulatorLinkOptions options;
        options.port = port;
        options.reconnectPeriod = reconnectPeriod;
        return options;
    }
};

// The TCP connection each simulator sender keeps: one loop reconnects on a
// period, the other drains what the simulator sends. The owner starts it once
// everything its handlers use is ready, and closes it before that goes away.
class SimulatorLink {
public:
    // Runs on the connect loop for each new connection and returns its first
    // bytes: no other message goes out before them.
    using Greeting = TcpClient::Greeting;
    // Runs on the receive loop with each chunk the simulator sends;
    // newConnection marks the first chunk of a connection, so that whatever
    // an earlier connection left unfinished can be thrown away.
    using ReceivedHandler = std::function<void(const char* data, int length, bool newConnection)>;

    SimulatorLink() = default;
    ~SimulatorLink();
    SimulatorLink(const SimulatorLink&) = delete;
    SimulatorLink& operator=(const SimulatorLink&) = delete;

    void Start(SimulatorLinkOptions options, Greeting greeting = {},
               ReceivedHandler onReceived = {});
    // Dropped while not connected: nothing is queued for a simulator that is
    // away. A message racing with a new connection's greeting goes after it.
    // logLine, when given, goes to standard output right before the bytes are
    // handed to the socket, and only if the connection is still open then.
    // True when the message went out whole.
    // stillWanted: see TcpClient::StillWanted.
    bool Send(const std::string& bytes, const std::string& logLine = {},
              const TcpClient::StillWanted& stillWanted = {});
    bool IsConnected() const { return m_client.IsConnected(); }
    // The connection's part of the sender's status (any thread).
    SenderStatus Status() const;
    SenderTraffic Traffic() const {
        return {m_client.IsConnected(), m_sent.load(), m_dropped.load(), 0, 0};
    }
    // Told when the connection opens or ends, when connecting fails anew, and
    // when the sender calls NotifyChange. See ChangeNotifier.
    void SetChangeHandler(std::function<void()> handler);
    void NotifyChange() { m_onChange.Notify(); }
    // Ends this connection; the connect loop opens the next one.
    void Disconnect() { m_client.Disconnect(); }
    // Ends both loops and wakes a blocked receive or send, without joining.
    void Stop();
    // Stop, then join both loops.
    void Close();
    // Sleeps for the period unless stopped meanwhile; false when stopped.
    bool SleepFor(std::chrono::milliseconds period) { return m_stop.SleepFor(period); }

private:
    void ConnectLoop();
    void ReceiveLoop();

    SimulatorLinkOptions m_options;
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_dropped{0};
    ChangeNotifier m_onChange;
    Greeting m_greeting;
    ReceivedHandler m_onReceived;
    TcpClient m_client;
    StopSignal m_stop;
    std::thread m_connectThread;
    std::thread m_receiveThread;
};

}  // namespace sevrin
