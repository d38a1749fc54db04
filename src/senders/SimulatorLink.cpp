/*
 * Keeps one TCP connection alive with two threads that share m_client and poll m_stop. ConnectLoop
 * opens a connection whenever it finds none, and ReceiveLoop passes incoming chunks to the owner's
 * handler, while Send runs on its caller's thread. Stop wakes both loops and Close waits for them.
 */
#include "senders/SimulatorLink.h"

#include <utility>

#include "base/Log.h"

namespace sevrin {
namespace {

// TcpClient::Receive keeps one byte for a terminating zero, so a chunk holds at most 2047.
constexpr int kReceiveBufferSize = 2048;

}  // namespace

SimulatorLink::~SimulatorLink() {
    Close();
    m_client.SetChangeHandler({});
}

void SimulatorLink::Start(SimulatorLinkOptions options, Greeting greeting,
                          ReceivedHandler onReceived) {
    m_options = std::move(options);
    m_client.SetSendStallTimeout(m_options.sendStallTimeout);
    m_client.SetChangeHandler([this] { m_onChange.Notify(); });
    m_greeting = std::move(greeting);
    m_onReceived = std::move(onReceived);
    // The loops read the options and handlers without a lock, so these are set before the threads
    // start.
    m_connectThread = std::thread(&SimulatorLink::ConnectLoop, this);
    m_receiveThread = std::thread(&SimulatorLink::ReceiveLoop, this);
}

bool SimulatorLink::Send(const std::string& bytes, const std::string& logLine,
                         const TcpClient::StillWanted& stillWanted) {
    if (!m_client.IsConnected()) {
        ++m_dropped;
        return false;
    }
    const int length = static_cast<int>(bytes.size());
    TcpClient::Announce announce;
    if (!logLine.empty()) announce = [&logLine] { Log::Out(logLine); };
    const int sent = m_client.Send(bytes.data(), length, announce, stillWanted);
    // A message that stillWanted turned down also returns the full length and counts as sent.
    const bool whole = sent == length;
    ++(whole ? m_sent : m_dropped);
    return whole;
}

SenderStatus SimulatorLink::Status() const {
    SenderStatus status;
    status.address = m_options.host + ":" + std::to_string(m_options.port);
    status.connected = m_client.IsConnected();
    status.lastConnectError = m_client.LastConnectError();
    status.messagesSent = m_sent.load();
    status.messagesDropped = m_dropped.load();
    return status;
}

void SimulatorLink::SetChangeHandler(std::function<void()> handler) {
    m_onChange.Set(std::move(handler));
}

void SimulatorLink::Stop() {
    // The stop is set first, so a loop woken by the shutdown sees it and ends.
    m_stop.Stop();
    m_client.Shutdown();
}

void SimulatorLink::Close() {
    Stop();
    // Not joinable if never started or already closed; the destructor closes again.
    if (m_connectThread.joinable()) m_connectThread.join();
    if (m_receiveThread.joinable()) m_receiveThread.join();
}

void SimulatorLink::ConnectLoop() {
    while (!m_stop.IsStopped()) {
        if (!m_client.IsConnected()) m_client.Connect(m_options.host, m_options.port, m_greeting);
        m_stop.SleepFor(m_options.reconnectPeriod);
    }
}

void SimulatorLink::ReceiveLoop() {
    char buffer[kReceiveBufferSize];
    std::uint64_t lastConnection = 0;
    while (!m_stop.IsStopped()) {
        if (!m_client.IsConnected()) {
            m_stop.SleepFor(m_options.idleSleep);
            continue;
        }
        std::uint64_t connection = 0;
        const int n = m_client.Receive(buffer, kReceiveBufferSize, &connection);
        if (n > 0 && m_onReceived) {
            // Chunks from connections 1, 1, 2 pass true, false, true.
            m_onReceived(buffer, n, connection != lastConnection);
            lastConnection = connection;
        }
    }
}

}  // namespace sevrin
