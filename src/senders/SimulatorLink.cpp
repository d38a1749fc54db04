#include "senders/SimulatorLink.h"

#include <utility>

#include "base/Log.h"

namespace sevrin {
namespace {

constexpr int kReceiveBufferSize = 2048;

}  // namespace

SimulatorLink::~SimulatorLink() {
    Close();
}

void SimulatorLink::Start(SimulatorLinkOptions options, Greeting greeting,
                          ReceivedHandler onReceived) {
    m_options = std::move(options);
    m_client.SetSendStallTimeout(m_options.sendStallTimeout);
    m_greeting = std::move(greeting);
    m_onReceived = std::move(onReceived);
    m_connectThread = std::thread(&SimulatorLink::ConnectLoop, this);
    m_receiveThread = std::thread(&SimulatorLink::ReceiveLoop, this);
}

void SimulatorLink::Send(const std::string& bytes, const std::string& logLine) {
    if (!m_client.IsConnected()) return;
    if (logLine.empty()) {
        m_client.Send(bytes.data(), static_cast<int>(bytes.size()));
        return;
    }
    m_client.Send(bytes.data(), static_cast<int>(bytes.size()), [&logLine] { Log::Out(logLine); });
}

void SimulatorLink::Stop() {
    m_stop.Stop();
    m_client.Shutdown();
}

void SimulatorLink::Close() {
    Stop();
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
            m_onReceived(buffer, n, connection != lastConnection);
            lastConnection = connection;
        }
    }
}

}  // namespace sevrin
