#include "core/MainProcess.h"

#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "config/SenderKind.h"
#include "device_link/WebSocketImpl.h"
#include "hostnet/AddressConfig.h"
#include "platform/Privileges.h"
#include "senders/CreateSender.h"

namespace sevrin {
namespace {

constexpr std::size_t kPrefixLength = 4;

// A device's club follows its ball within milliseconds; a test shot in
// between would go out with the device's club.
constexpr std::chrono::seconds kClubWindow{2};

}  // namespace

MainProcess::MainProcess(MainProcessOptions options)
    : m_options(std::move(options)),
      m_senderKind(m_options.senderKind),
      m_intervalMs(m_options.intervalMs),
      m_simulator(m_options.senderKind),
      m_hostAddress(m_options.adapterLayer ? m_options.adapterLayer() : CreateSystemAdapterLayer()),
      m_heartbeatTimeoutSec(m_options.heartbeatTimeoutSec) {}

MainProcess::~MainProcess() {
    m_running.store(false);
    m_stop.Stop();

    // The address goes first, before anything else is joined, so that even a
    // slow shutdown leaves the adapter as it was.
    if (m_deviceNetwork) m_deviceNetwork->Stop();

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

    // A ball whose club never came is still a shot.
    std::optional<ShotReport> open;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        open = m_shots.Close();
    }
    if (open) Publish({*open});
    if (m_sender) m_sender->SetChangeHandler({});
    std::shared_ptr<IModeSend> sender;
    {
        std::lock_guard<std::mutex> lock(m_senderMutex);
        sender = std::move(m_sender);
    }
    sender.reset();
}

void MainProcess::Start() {
    if (m_started) return;
    m_started = true;

    std::string ip = m_options.defaultHostIp;
    std::string broadcast = m_options.defaultBroadcast;
    LoadAddressConfig(m_options.addressFile, ip, broadcast);

    DeviceNetworkOptions network = m_options.deviceNetwork;
    network.ip = ip;
    network.adapter = LoadAdapterName(m_options.addressFile);
    network.mayChange =
        m_options.isAdministrator ? m_options.isAdministrator() : platform::IsUserAdministrator();
    m_deviceNetwork = std::make_unique<DeviceNetworkKeeper>(m_hostAddress, std::move(network));
    m_deviceNetwork->SetListener([this] { Publish(); });
    m_deviceNetwork->Start();

    m_running.store(true);
    m_connected.store(false);

    if (!m_sender) m_sender = MakeSender(m_senderKind, std::nullopt);
    if (m_sender) m_sender->SetChangeHandler([this] { Publish(); });

    std::vector<std::string> targets = m_options.discoveryTargets;
    if (targets.empty()) targets = {m_options.secondaryBroadcast, broadcast};
    const std::vector<uint16_t> ports = PlannedDiscoveryPorts(m_options);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const int localPort = ports.empty() ? 0 : ports[i];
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

    Publish();
    m_discoveryThread = std::thread(&MainProcess::DiscoveryLoop, this);
    m_watchdogThread = std::thread(&MainProcess::WatchdogLoop, this);
}

std::unique_ptr<IModeSend> MainProcess::MakeSender(
    SenderKind kind, const std::optional<SenderSettings>& fresh) const {
    if (m_options.senderFactory) return m_options.senderFactory(kind);
    SenderSettings settings = m_options.senderSettings;
    if (fresh) {
        // Credentials the user has added since the start count; where the
        // simulator listens stays as the start decided.
        settings.e6DeveloperId = fresh->e6DeveloperId;
        settings.e6DeveloperKey = fresh->e6DeveloperKey;
        settings.creativeGolfAppKey = fresh->creativeGolfAppKey;
        settings.creativeGolfConnectorKey = fresh->creativeGolfConnectorKey;
    }
    // A port given on the command line is the first simulator's.
    if (kind != m_senderKind) settings.port = 0;
    return CreateSender(kind, settings);
}

DeviceNetworkStatus MainProcess::DeviceNetwork() const {
    return m_deviceNetwork ? m_deviceNetwork->Status() : DeviceNetworkStatus{};
}

BridgeStatus MainProcess::Status() const {
    BridgeStatus status;
    status.deviceNetwork = DeviceNetwork();
    status.sender = SenderNow();
    std::lock_guard<std::mutex> lock(m_statusMutex);
    status.device = m_device;
    status.simulator = m_simulator;
    status.hasShot = m_shots.HasShot();
    status.lastShot = m_shots.LastShot();
    status.counts = m_shots.Counts();
    return status;
}

SenderStatus MainProcess::SenderNow() const {
    std::lock_guard<std::mutex> lock(m_senderMutex);
    return m_sender ? m_sender->Status() : SenderStatus{};
}

void MainProcess::SetObserver(IBridgeObserver* observer) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observer = observer;
}

void MainProcess::Publish(const std::vector<ShotReport>& completed) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (!m_observer) return;
    // Built under the observer's lock: two changes on two threads reach it
    // in the order of their snapshots.
    const BridgeStatus status = Status();
    for (const ShotReport& shot : completed) m_observer->OnShotComplete(shot);
    m_observer->OnStatusChanged(status);
}

void MainProcess::SetDevice(DeviceStatus::State state, const std::string& address) {
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        if (m_device.state == state && m_device.address == address) return;
        m_device.state = state;
        m_device.address = address;
        if (state != DeviceStatus::State::Connected) m_device.ready = false;
        if (state == DeviceStatus::State::Connected) {
            m_device.since = std::chrono::system_clock::now();
        }
    }
    Publish();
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

std::vector<uint16_t> MainProcess::PlannedDiscoveryPorts(const MainProcessOptions& options) {
    std::vector<uint16_t> ports;
    if (options.firstLocalPort == 0) return ports;
    // The built-in pair when no target is given.
    const std::size_t count =
        options.discoveryTargets.empty() ? 2 : options.discoveryTargets.size();
    for (std::size_t i = 0; i < count; ++i) {
        ports.push_back(static_cast<uint16_t>(options.firstLocalPort + static_cast<int>(i)));
    }
    return ports;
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
                std::string address;
                {
                    std::lock_guard<std::mutex> lock(m_statusMutex);
                    address = m_device.address;
                }
                SetDevice(DeviceStatus::State::HeartbeatLost, address);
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
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_device.info = info;
    }
    SetDevice(DeviceStatus::State::Connecting, info.ip + ":" + std::to_string(info.port));
    // The old client's threads end before the new one exists, so two clients
    // never call the sender at once.
    m_client.reset();
    m_client = MakeClient();
    if (!m_client->Connect(DeviceAddress{info.ip, info.port})) {
        // No client could be made (the system had no descriptor to give, say):
        // the device's next answer to discovery makes another.
        m_connected.store(false);
        SetDevice(DeviceStatus::State::Searching, "");
    }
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

    bool newlyConnected = false;
    std::string address;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        newlyConnected = m_device.state != DeviceStatus::State::Connected;
        address = m_device.address;
    }
    if (newlyConnected) SetDevice(DeviceStatus::State::Connected, address);

    if (message.size() < kPrefixLength) return;
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
    if (!m_sender) return;
    const std::string body = message.substr(kPrefixLength);
    const std::string type = m_protocol.GetMessageType(body);
    if (type == "LcdState") {
        const bool ready = IsReadyForShot(m_protocol.ParseLcdState(body));
        m_sender->SendReady(ready);
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            changed = m_device.ready != ready;
            m_device.ready = ready;
        }
        if (changed) Publish();
    } else if (type == "Ball") {
        DispatchBall(m_protocol.ParseBallData(body), false);
    } else if (type == "Club") {
        DispatchClub(m_protocol.ParseClubData(body), false);
    } else if (type == "RetDevLiveEth") {
        m_sender->SendHeartbeat();
    }
}

void MainProcess::DispatchBall(const BallData& ball, bool test) {
    // Renumbered here, so that every sender and every observer sees the
    // number the simulator gets; the shot keeps the device's own id.
    int32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        number = m_shots.NumberFor(ball.shotId);
    }
    BallData numbered = ball;
    numbered.shotId = number;
    Dispatch([&] { m_sender->SendBallData(numbered); },
             [&](const ShotTracker::Sending& sending, std::chrono::system_clock::time_point now) {
                 return m_shots.OnBall(ball, number, sending, test, now);
             });
}

void MainProcess::DispatchClub(const ClubData& club, bool test) {
    Dispatch([&] { m_sender->SendClubData(club); },
             [&](const ShotTracker::Sending& sending, std::chrono::system_clock::time_point now) {
                 return m_shots.OnClub(club, sending, test, now);
             });
}

void MainProcess::Dispatch(const std::function<void()>& send, const TrackRecord& track) {
    const SenderTraffic before = m_sender->Traffic();
    send();
    const SenderTraffic after = m_sender->Traffic();
    // A ball the sender held went out on its own meanwhile: it belongs to
    // the shot still open, whatever this record starts.
    const SenderTraffic late = m_sender->TakeLateBallTraffic();
    ShotTracker::Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_shots.AccountOpen({m_simulator, late.connected, late.messagesSent, late.messagesDropped,
                             late.messagesAccepted, late.messagesRefused});
        const ShotTracker::Sending sending{m_simulator,
                                           before.connected,
                                           after.messagesSent - before.messagesSent,
                                           after.messagesDropped - before.messagesDropped,
                                           after.messagesAccepted - before.messagesAccepted,
                                           after.messagesRefused - before.messagesRefused};
        outcome = track(sending, std::chrono::system_clock::now());
    }
    AfterShotRecord(outcome, before.connected);
}

void MainProcess::AfterShotRecord(const ShotTracker::Outcome& outcome, bool connectedBefore) {
    if (outcome.began && !connectedBefore) {
        // A club without its ball is not worth a line of its own.
        // Nothing is kept for a simulator that is away; the golfer should
        // at least learn where the shot went.
        ShotReport shot;
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            shot = m_shots.LastShot();
        }
        if (shot.hasBall) {
            Log::Err("Shot " + std::to_string(shot.ball.shotId) + " not delivered: " +
                     SenderKindDisplayName(shot.simulator) + " is not connected");
        }
    }
    Publish(outcome.completed);
}

BallData MainProcess::TestShotBall(int32_t shotId) {
    // A straight, well-struck 7-iron.
    BallData ball;
    ball.shotId = shotId;
    ball.speed = 110.0f;
    ball.launchAngle = 17.5f;
    ball.azimuth = 0.5f;
    ball.totalSpin = 7000.0f;
    ball.sideSpin = 0.0f;
    ball.backSpin = 7000.0f;
    ball.carry = 146.3f;  // 160 yd
    return ball;
}

ClubData MainProcess::TestShotClub() {
    ClubData club;
    club.speed = 132.0f;  // 82 mph in the device's km/h
    club.smash = 1.34f;
    club.attackAngle = -4.0f;
    club.loft = 24.0f;
    return club;
}

void MainProcess::SendTestShot() {
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
    if (!m_sender || !m_running.load()) return;
    int32_t shotId = 1;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        if (m_shots.AwaitingClub(std::chrono::system_clock::now(), kClubWindow)) {
            Log::Out("Test shot not sent: a shot from the launch monitor is still arriving");
            return;
        }
        shotId = m_shots.NextTestShotId();
    }
    Log::Out("Test shot " + std::to_string(shotId) +
             ": 7-iron, ball 110 mph, launch 17.5 deg, direction 0.5 deg right, spin 7000 rpm");
    DispatchBall(TestShotBall(shotId), true);
    DispatchClub(TestShotClub(), true);
}

void MainProcess::SwitchSimulator(SenderKind kind, const std::optional<SenderSettings>& settings) {
    std::shared_ptr<IModeSend> old;
    std::optional<ShotReport> closed;
    {
        std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
        if (!m_started || !m_running.load()) return;
        std::unique_ptr<IModeSend> fresh = MakeSender(kind, settings);
        if (!fresh) {
            Log::Err("No simulator of kind " + std::to_string(kind) + ": keeping " +
                     SenderKindDisplayName(m_simulator));
            return;
        }
        fresh->SetChangeHandler([this] { Publish(); });
        {
            std::lock_guard<std::mutex> lock(m_senderMutex);
            old = std::move(m_sender);
            m_sender = std::move(fresh);
        }
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            m_simulator = kind;
            // A club still to come belongs to a shot the old simulator had.
            closed = m_shots.Close();
        }
        Log::Out("Simulator: " + SenderKindDisplayName(kind));
        // Its threads may be telling of a change right now; once this
        // returns they no longer reach the bridge.
        if (old) old->SetChangeHandler({});
    }
    // Outside the dispatch order: stopping joins the old sender's threads,
    // and device messages go to the new one meanwhile.
    if (old) old->Stop();
    old.reset();
    Publish(closed ? std::vector<ShotReport>{*closed} : std::vector<ShotReport>{});
}

void MainProcess::Interrupt() {
    m_running.store(false);
    m_stop.Stop();
    std::shared_ptr<IModeSend> sender;
    {
        std::lock_guard<std::mutex> lock(m_senderMutex);
        sender = m_sender;
    }
    // Stopping tells of the change, which reads the status: no lock held.
    if (sender) sender->Stop();
}

}  // namespace sevrin
