#include "core/MainProcess.h"

#include <exception>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "device_link/WebSocketImpl.h"
#include "hostnet/AddressConfig.h"
#include "hostnet/HostAddressSetup.h"
#include "platform/Privileges.h"
#include "senders/CreateSender.h"

namespace sevrin {
namespace {

constexpr std::size_t kPrefixLength = 4;

}  // namespace

MainProcess::MainProcess(MainProcessOptions options)
    : m_options(std::move(options)),
      m_senderKind(m_options.senderKind),
      m_intervalMs(m_options.intervalMs),
      m_heartbeatTimeoutSec(m_options.heartbeatTimeoutSec) {}

MainProcess::~MainProcess() {
    m_running.store(false);
    m_stop.Stop();

    // The address goes first, before anything is joined, so that even a slow
    // shutdown leaves the adapter as it was.
    if (m_nteContext != -1) {
        try {
            m_hostAddress.RemoveHostAddress(static_cast<uint32_t>(m_nteContext));
        } catch (const std::exception& e) {
            Log::Err(e.what());
        }
        m_nteContext = -1;
    }

    if (m_watchdogThread.joinable()) m_watchdogThread.join();
    if (m_discoveryThread.joinable()) m_discoveryThread.join();
    // A simulator that stopped reading can hold the client's event-loop thread
    // in a send, and with it a reply handler that is replacing the client;
    // ending the simulator connection first lets both threads finish.
    if (m_sender) m_sender->Stop();
    // No reply can arrive once the sockets are gone, so nothing replaces the
    // client while it is destroyed; no message can arrive once the client is
    // gone, so the sender goes last.
    m_udpSockets.clear();
    m_client.reset();
    m_sender.reset();
}

void MainProcess::Start() {
    if (m_started) return;
    m_started = true;

    std::string ip = m_options.defaultHostIp;
    std::string broadcast = m_options.defaultBroadcast;
    LoadAddressConfig(m_options.addressFile, ip, broadcast);

    const bool administrator =
        m_options.isAdministrator ? m_options.isAdministrator() : platform::IsUserAdministrator();
    if (administrator) {
        try {
            SetupHostAddress(m_hostAddress, ip, m_nteContext);
        } catch (const std::exception& e) {
            // The bridge runs on without the address.
            Log::Err(e.what());
            m_nteContext = -1;
        }
    }

    m_running.store(true);
    m_connected.store(false);

    if (!m_sender) m_sender = MakeSender();

    std::vector<std::string> targets = m_options.discoveryTargets;
    if (targets.empty()) targets = {m_options.secondaryBroadcast, broadcast};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const int localPort =
            m_options.firstLocalPort == 0 ? 0 : m_options.firstLocalPort + static_cast<int>(i);
        m_udpSockets.push_back(std::make_unique<UdpSocket>(targets[i], localPort, m_options.udp));
    }

    // The client exists before any reply can be handled: the handlers go on
    // the sockets only after it.
    m_client = MakeClient();
    for (auto& socket : m_udpSockets) {
        socket->SetHandler([this](std::string body, std::string sourceIp) {
            OnDiscoveryReply(std::move(body), std::move(sourceIp));
        });
    }

    m_discoveryThread = std::thread(&MainProcess::DiscoveryLoop, this);
    m_watchdogThread = std::thread(&MainProcess::WatchdogLoop, this);
}

std::unique_ptr<IModeSend> MainProcess::MakeSender() const {
    if (m_options.senderFactory) return m_options.senderFactory();
    return CreateSender(m_senderKind, m_options.senderSettings);
}

std::unique_ptr<ConnectWS> MainProcess::MakeClient() {
    auto client = std::make_unique<WebSocketImpl>(m_options.webSocket);
    client->m_textHandler = [this](int id, const std::string& message) {
        OnDeviceMessage(id, message);
    };
    return client;
}

void MainProcess::AttachSender(std::unique_ptr<IModeSend> sender) {
    m_sender = std::move(sender);
}

std::vector<uint16_t> MainProcess::DiscoveryPorts() const {
    std::vector<uint16_t> ports;
    for (const auto& socket : m_udpSockets) ports.push_back(socket->BoundPort());
    return ports;
}

void MainProcess::BroadcastDiscovery() {
    const std::string request = m_protocol.BuildDiscoveryRequest();
    for (auto& socket : m_udpSockets) socket->Send(request);
}

void MainProcess::DiscoveryLoop() {
    while (m_running.load()) {
        if (!m_connected.load()) BroadcastDiscovery();
        if (!m_stop.SleepFor(std::chrono::milliseconds(m_intervalMs))) break;
    }
}

void MainProcess::WatchdogLoop() {
    while (m_running.load()) {
        if (m_connected.load()) {
            const auto silence = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - m_lastMessageTime.load())
                                     .count();
            Log::Out("time duration = " + std::to_string(silence));
            if (silence > m_heartbeatTimeoutSec) {
                Log::Err("Heartbeat timeout! Connection may be lost.");
                m_connected.store(false);
            }
        }
        if (!m_stop.SleepFor(std::chrono::milliseconds(2 * m_intervalMs))) break;
    }
}

void MainProcess::OnDiscoveryReply(std::string body, std::string sourceIp) {
    if (m_protocol.GetMessageType(body) != "RetDevLiveEth") return;
    const DeviceInfo info = m_protocol.ParseDeviceInfo(body);
    if (m_connected.load()) return;

    // Only the device itself may say where it is; otherwise any host on the
    // LAN could send the bridge to a third host.
    if (info.ip != sourceIp) {
        Log::Err("Discovery reply from " + sourceIp + " advertises another address (" +
                 SingleLine(info.ip) + "): ignored");
        return;
    }

    // The time goes first, so that the watchdog never sees the flag set with
    // an old time.
    m_lastMessageTime.store(std::chrono::steady_clock::now());
    bool expected = false;
    if (!m_connected.compare_exchange_strong(expected, true)) return;

    // Replacing waits for the old client's threads; should that take longer
    // than a heartbeat timeout, a later reply must not replace it meanwhile.
    if (m_replacingClient.exchange(true)) return;
    Log::Out("params ip = " + info.ip + " port = " + std::to_string(info.port));
    // The old client's threads end before the new one exists, so two clients
    // never call the sender at once.
    m_client.reset();
    m_client = MakeClient();
    m_client->Connect(DeviceAddress{info.ip, info.port});
    m_replacingClient.store(false);
}

bool MainProcess::IsReadyForShot(const LcdStateInfo& info) {
    return (info.flags == 3 || info.flags == 7) && (info.placement[0] > 0 || info.placement[1] > 0);
}

void MainProcess::OnDeviceMessage(int, const std::string& message) {
    // Any message is a sign of life. The time goes first, so that no reader
    // sees the flag set together with an old time.
    m_lastMessageTime.store(std::chrono::steady_clock::now());
    m_connected.store(true);

    if (message.size() < kPrefixLength || !m_sender) return;
    const std::string body = message.substr(kPrefixLength);
    const std::string type = m_protocol.GetMessageType(body);
    if (type == "LcdState") {
        m_sender->SendReady(IsReadyForShot(m_protocol.ParseLcdState(body)));
    } else if (type == "Ball") {
        m_sender->SendBallData(m_protocol.ParseBallData(body));
    } else if (type == "Club") {
        m_sender->SendClubData(m_protocol.ParseClubData(body));
    } else if (type == "RetDevLiveEth") {
        m_sender->SendHeartbeat();
    }
}

}  // namespace sevrin
