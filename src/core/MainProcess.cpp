#include "core/MainProcess.h"

#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"
#include "config/OutputConfigs.h"
#include "config/SenderKind.h"
#include "core/ClubSources.h"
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
      m_intervalMs(m_options.intervalMs),
      m_senderSettings(m_options.senderSettings),
      m_hostAddress(m_options.adapterLayer ? m_options.adapterLayer() : CreateSystemAdapterLayer()),
      m_heartbeatTimeoutSec(m_options.heartbeatTimeoutSec) {
    std::vector<OutputConfig> configs = m_options.outputs;
    if (configs.empty()) {
        // The one simulator of the settings, as before there were outputs.
        OutputConfig config;
        config.kind = m_options.senderKind;
        config.host = m_options.senderSettings.host;
        config.port = m_options.senderSettings.port;
        configs.push_back(config);
    }
    m_configs = OutputConfigs::Resolve(std::move(configs));
    IOutputListener& listener = *this;
    m_outputs = std::make_unique<OutputList>(
        listener, m_options.output,
        [this](const OutputConfig& config) { return MakeSender(config); });
}

MainProcess::~MainProcess() {
    m_running.store(false);
    m_stop.Stop();

    // The address goes first, before anything else is joined, so that even a
    // slow shutdown leaves the adapter as it was.
    if (m_deviceNetwork) m_deviceNetwork->Stop();

    if (m_watchdogThread.joinable()) m_watchdogThread.join();
    if (m_discoveryThread.joinable()) m_discoveryThread.join();
    // Sends in progress give up at once, and nothing more goes out.
    m_outputs->Interrupt();
    // No reply can arrive once the sockets are gone, so nothing replaces the
    // client while it is destroyed; no message can arrive once the client is
    // gone.
    m_udpSockets.clear();
    m_client.reset();

    // What was still queued is told as not sent; then every shot but the
    // open one is done with.
    m_outputs->Stop();
    // A ball whose club never came is still a shot.
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_shots.Close();
    }
    Publish();
    // The senders' threads may still tell of a change while they end: nobody
    // hears of it any more.
    SetObserver(nullptr);
    m_outputs.reset();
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

    {
        std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
        // An attached sender stands for the first output.
        if (m_outputs->Empty()) m_outputs->Set(m_configs);
        Refresh();
    }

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

std::unique_ptr<IModeSend> MainProcess::MakeSender(const OutputConfig& config) const {
    if (m_options.outputSenderFactory) return m_options.outputSenderFactory(config);
    if (m_options.senderFactory) return m_options.senderFactory(config.kind);
    SenderSettings settings = m_senderSettings;
    settings.host = config.host;
    settings.port = config.port;
    return CreateSender(config.kind, settings);
}

void MainProcess::Refresh() {
    m_outputRefs.clear();
    for (const auto& output : m_outputs->Outputs()) {
        m_outputRefs.push_back({output->Id(), output->Name(), output->Config().kind});
    }
}

std::vector<OutputConfig> MainProcess::Outputs() const {
    std::vector<OutputConfig> configs;
    for (const auto& output : m_outputs->Outputs()) configs.push_back(output->Config());
    if (configs.empty()) {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        configs = m_configs;
    }
    return configs;
}

DeviceNetworkStatus MainProcess::DeviceNetwork() const {
    return m_deviceNetwork ? m_deviceNetwork->Status() : DeviceNetworkStatus{};
}

BridgeStatus MainProcess::Status() const {
    BridgeStatus status;
    status.deviceNetwork = DeviceNetwork();
    const std::vector<OutputState> states = m_outputs->States();
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // Before Start: what will run.
    const std::vector<OutputConfig> planned =
        states.empty() ? m_configs : std::vector<OutputConfig>{};
    status.device = m_device;
    status.hasShot = m_shots.HasShot();
    status.lastShot = m_shots.LastShot();
    status.counts = m_shots.Counts();
    for (const OutputState& state : states) {
        OutputStatus row;
        row.name = state.name;
        row.kind = state.kind;
        row.sender = state.sender;
        row.queued = state.queued;
        row.statusDropped = state.statusDropped;
        const ShotTracker::Tally tally = m_shots.TallyOf(state.id);
        row.delivered = tally.delivered;
        row.notDelivered = tally.notDelivered;
        row.queueFull = tally.queueFull;
        row.hasLastShot = tally.hasLast;
        row.lastShotNumber = tally.lastNumber;
        row.lastDelivery = tally.lastDelivery;
        status.outputs.push_back(std::move(row));
    }
    for (const OutputConfig& config : planned) {
        OutputStatus row;
        row.name = config.name;
        row.kind = config.kind;
        row.sender.address = config.Address();
        status.outputs.push_back(std::move(row));
    }
    if (!status.outputs.empty()) {
        status.simulator = status.outputs.front().kind;
        status.sender = status.outputs.front().sender;
    }
    return status;
}

void MainProcess::SetObserver(IBridgeObserver* observer) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observer = observer;
}

void MainProcess::Publish() {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    std::vector<ShotReport> completed;
    {
        std::lock_guard<std::mutex> status(m_statusMutex);
        completed = m_shots.TakeComplete();
    }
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
    if (!sender) return;
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
    m_outputs->Add(m_configs.front(), std::move(sender));
    Refresh();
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
    if (m_outputRefs.empty()) return;
    const std::string body = message.substr(kPrefixLength);
    // Read once: the type and the record come from the same parse.
    const DeviceProtocol::Message parsed = m_protocol.Read(body);
    const std::string& type = parsed.Type();
    if (type == "LcdState") {
        const bool ready = IsReadyForShot(m_protocol.ParseLcdState(parsed));
        Hand(OutputMessage::Ready(ready));
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_statusMutex);
            changed = m_device.ready != ready;
            m_device.ready = ready;
        }
        if (changed) Publish();
    } else if (type == "Ball") {
        DispatchBall(m_protocol.ParseBallData(parsed), false);
    } else if (type == "Club") {
        DispatchClub(m_protocol.ParseClubData(parsed), false);
    } else if (type == "RetDevLiveEth") {
        Hand(OutputMessage::Heartbeat());
    }
}

void MainProcess::Hand(const OutputMessage& message) {
    // Heartbeats and readiness a full queue drops count there; a shot record
    // that finds no room is a shot that output does not get.
    if (!message.IsShotRecord()) {
        m_outputs->Post(message);
        return;
    }
    std::vector<std::uint64_t> skip;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        for (const auto& output : m_outputRefs) {
            if (m_shots.Refused(message.shot, output.id)) skip.push_back(output.id);
        }
    }
    const std::vector<OutputList::Taken> taken = m_outputs->Post(message, skip);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        for (const OutputList::Taken& t : taken) {
            switch (t.posted) {
                case Output::Posted::Queued:
                    m_shots.OnHanded(message.shot, t.output);
                    break;
                case Output::Posted::Full:
                    lines.push_back(m_shots.OnRefused(message.shot, t.output));
                    break;
                case Output::Posted::Stopped:
                    // The bridge is stopping: that output gets nothing more.
                    m_shots.OnNotTaken(message.shot, t.output);
                    break;
            }
        }
    }
    for (const std::string& line : lines) {
        if (!line.empty()) Log::Err(line);
    }
}

void MainProcess::DispatchBall(const BallData& ball, bool test) {
    // Renumbered here, so that every output and every observer sees the
    // number the programs get; the shot keeps the device's own id.
    BallData numbered = ball;
    std::uint64_t shot = 0;
    const ClubInHand inHand = InHand();
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_shots.SetInHand(inHand);
        numbered.shotId = m_shots.NumberFor(ball.shotId);
        shot = m_shots.OnBall(ball, numbered.shotId, test, std::chrono::system_clock::now(),
                              m_outputRefs);
    }
    Hand(OutputMessage::Ball(numbered, shot));
    Publish();
}

void MainProcess::DispatchClub(const ClubData& club, bool test) {
    std::uint64_t shot = 0;
    // Only a club with no ball before it starts a shot that takes this.
    const ClubInHand inHand = InHand();
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_shots.SetInHand(inHand);
        shot = m_shots.OnClub(club, test, std::chrono::system_clock::now(), m_outputRefs);
    }
    Hand(OutputMessage::Club(club, shot));
    Publish();
}

ClubInHand MainProcess::InHand() const {
    const ClubInHand gspro = ClubSources::FromGspro(m_outputs->States());
    const IClubHints* hints = m_clubHints.load();
    if (!hints) return ClubSources::Choose(gspro, std::nullopt, {});
    return ClubSources::Choose(gspro, hints->BusTurn(), hints->Picked());
}

void MainProcess::OnOutputResult(const OutputResult& result) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        lines = m_shots.OnResult(result);
    }
    for (const std::string& line : lines) Log::Err(line);
    Publish();
}

void MainProcess::OnOutputStopped(std::uint64_t output) {
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_shots.OnStopped(output);
    }
    Publish();
}

void MainProcess::OnOutputChanged() {
    Publish();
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
    if (m_outputRefs.empty() || !m_running.load()) return;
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

std::vector<std::shared_ptr<Output>> MainProcess::Replace(
    std::vector<OutputConfig> configs, const std::optional<SenderSettings>& settings) {
    if (settings) {
        // Credentials the user has added since the start count; where the
        // programs listen is the configs' business.
        m_senderSettings.e6DeveloperId = settings->e6DeveloperId;
        m_senderSettings.e6DeveloperKey = settings->e6DeveloperKey;
        m_senderSettings.creativeGolfAppKey = settings->creativeGolfAppKey;
        m_senderSettings.creativeGolfConnectorKey = settings->creativeGolfConnectorKey;
    }
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_configs = std::move(configs);
        // A club still to come belongs to a shot the old outputs had.
        m_shots.Close();
    }
    std::vector<std::shared_ptr<Output>> removed = m_outputs->Set(m_configs);
    Refresh();
    return removed;
}

void MainProcess::SwitchSimulator(SenderKind kind, const std::optional<SenderSettings>& settings) {
    std::vector<std::shared_ptr<Output>> removed;
    {
        std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
        if (!m_started || !m_running.load()) return;
        // Written under both locks, so the dispatch order may read it alone.
        const SenderKind old = m_configs.front().kind;
        if (SenderKindDefaultPort(kind) == 0) {
            Log::Err("No simulator of kind " + std::to_string(kind) + ": keeping " +
                     SenderKindDisplayName(old));
            return;
        }
        std::vector<OutputConfig> configs = m_configs;
        OutputConfig& first = configs.front();
        first.kind = kind;
        first.port = 0;  // the old simulator's
        if (first.defaultName) {
            first.name.clear();
            first.defaultName = false;
        }
        removed = Replace(OutputConfigs::Resolve(std::move(configs)), settings);
        Log::Out("Simulator: " + SenderKindDisplayName(kind));
    }
    // Outside the dispatch order: stopping joins the old output's worker,
    // and device messages go to the new one meanwhile.
    for (auto& output : removed) output->Stop();
    removed.clear();
    Publish();
}

void MainProcess::SetOutputs(std::vector<OutputConfig> outputs,
                             const std::optional<SenderSettings>& settings) {
    std::vector<std::shared_ptr<Output>> removed;
    {
        std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
        if (!m_started || !m_running.load()) return;
        std::vector<OutputConfig> configs = OutputConfigs::Resolve(std::move(outputs));
        if (configs.empty()) {
            Log::Err("No output given: keeping the outputs as they are");
            return;
        }
        removed = Replace(std::move(configs), settings);
        std::string names;
        for (const OutputConfig& config : m_configs)
            names += (names.empty() ? "" : ", ") + config.name;
        Log::Out("Outputs: " + names);
    }
    for (auto& output : removed) output->Stop();
    removed.clear();
    Publish();
}

void MainProcess::Interrupt() {
    m_running.store(false);
    m_stop.Stop();
    m_outputs->Interrupt();
}

}  // namespace sevrin
