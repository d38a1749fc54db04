#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/StopSignal.h"
#include "core/BridgeStatus.h"
#include "core/IClubHints.h"
#include "core/IBridgeObserver.h"
#include "core/MainProcessOptions.h"
#include "core/ShotTracker.h"
#include "device_link/ConnectWS.h"
#include "device_link/DeviceAddress.h"
#include "device_link/DeviceProtocol.h"
#include "device_link/UdpSocket.h"
#include "hostnet/DeviceNetworkKeeper.h"
#include "hostnet/HostAddressManager.h"
#include "outputs/IOutputListener.h"
#include "outputs/OutputList.h"
#include "records/LcdStateInfo.h"
#include "senders/IModeSend.h"

namespace sevrin {

// The bridge: sets up the host address, starts the outputs (the simulator and
// any other programs), runs discovery until the launch monitor answers,
// connects to it, hands every device message to every output, and goes back
// to discovery when the device falls silent. The device link's thread only
// parses, records and hands on: each output works its queue off on its own.
// Destroying it stops everything, in order.
class MainProcess : private IOutputListener {
public:
    explicit MainProcess(MainProcessOptions options = {});
    ~MainProcess() override;
    MainProcess(const MainProcess&) = delete;
    MainProcess& operator=(const MainProcess&) = delete;

    // Once; later calls do nothing.
    void Start();
    // The device-network state now (any thread).
    DeviceNetworkStatus DeviceNetwork() const;
    bool IsConnected() const { return m_connected.load(); }

    // The WebSocket client's text handler: the whole message, prefix included.
    // Runs on the client's event-loop thread, one message at a time.
    void OnDeviceMessage(int, const std::string& message);
    // A discovery socket's handler: the body without its prefix and the
    // datagram's source address.
    void OnDiscoveryReply(std::string body, std::string sourceIp);
    void BroadcastDiscovery();

    // When the device was last heard from (the clock's epoch before that).
    std::chrono::steady_clock::time_point LastMessageTime() const {
        return m_lastMessageTime.load();
    }
    // The local ports of the discovery sockets, in target order (0 = not bound).
    std::vector<uint16_t> DiscoveryPorts() const;
    // The fixed local ports Start will bind for these options, in target
    // order; empty when every socket takes a free port.
    static std::vector<uint16_t> PlannedDiscoveryPorts(const MainProcessOptions& options);

    // Installs the first output's sender before Start (which then keeps it):
    // its messages flow at once.
    void AttachSender(std::unique_ptr<IModeSend> sender);
    // The outputs as they run (or will, before Start), names given.
    std::vector<OutputConfig> Outputs() const;

    // The status now (any thread).
    BridgeStatus Status() const;
    // Told of every status change and every complete shot. Set before Start,
    // or to nullptr at any time: once that returns, no call is running or comes.
    void SetObserver(IBridgeObserver* observer);
    // One fixed sample shot (a 7-iron), sent through the same path as the
    // device's shots and marked as a test; not while a device shot waits for
    // its club. Any thread but the observer's.
    void SendTestShot();
    static BallData TestShotBall(int32_t shotId);
    static ClubData TestShotClub();
    // The first output drives another simulator from now on: its old sender
    // is stopped, the new one connects; the device link and the other
    // outputs stay as they are. The output's host is kept, a port override
    // is not (it belonged to the old simulator); credentials come from
    // settings when given (the file as it is now), else from the start. A
    // shot still open is complete as it is. Any thread but the observer's;
    // after Start.
    void SwitchSimulator(SenderKind kind,
                         const std::optional<SenderSettings>& settings = std::nullopt);
    // Sends to these outputs from now on: those that run already under the
    // same config stay as they are, the others start or stop. An empty list, or
    // one whose entries all repeat an address, changes nothing. As
    // SwitchSimulator otherwise.
    void SetOutputs(std::vector<OutputConfig> outputs,
                    const std::optional<SenderSettings>& settings = std::nullopt);
    // Where a shot's club comes from when no GSPro output names one (see
    // ClubSources); asked at every ball. Any thread; it must outlive the
    // bridge, or be set to nullptr first.
    void SetClubHints(const IClubHints* hints) { m_clubHints = hints; }

    // Starts the stop from any thread: sends in progress give up, and test
    // shots and switches do nothing from now on. Destruction follows.
    void Interrupt();

    // Ready for a shot: state code 3 or 7 and a ball in one of the first two
    // placements.
    static bool IsReadyForShot(const LcdStateInfo& info);

private:
    void DiscoveryLoop();
    // Builds the status and tells the observer, with the shots done with
    // since; serialised, so that the observer sees changes in order.
    void Publish();
    void SetDevice(DeviceStatus::State state, const std::string& address);
    // Records a shot record and hands it to every output; m_dispatchMutex held.
    void DispatchBall(const BallData& ball, bool test);
    void DispatchClub(const ClubData& club, bool test);
    void Hand(const OutputMessage& message);
    // The club in hand now, from every source.
    ClubInHand InHand() const;
    std::unique_ptr<IModeSend> MakeSender(const OutputConfig& config) const;
    // Runs configs from now on; m_dispatchMutex held. The outputs taken out,
    // to be stopped without it.
    std::vector<std::shared_ptr<Output>> Replace(std::vector<OutputConfig> configs,
                                                 const std::optional<SenderSettings>& settings);
    void Refresh();  // m_outputRefs from the running outputs; m_dispatchMutex held
    void WatchdogLoop();
    std::unique_ptr<ConnectWS> MakeClient();

    // IOutputListener, on the outputs' threads.
    void OnOutputResult(const OutputResult& result) override;
    void OnOutputStopped(std::uint64_t output) override;
    void OnOutputChanged() override;

    const MainProcessOptions m_options;
    const int32_t m_intervalMs;
    std::unique_ptr<ConnectWS> m_client;
    // One socket per discovery target; the built-in pair is the secondary
    // (10.42.0.255 from 19000) then the primary (configured broadcast, 19001).
    std::vector<std::unique_ptr<UdpSocket>> m_udpSockets;
    // One record at a time into the outputs, and the members below it.
    std::mutex m_dispatchMutex;
    SenderSettings m_senderSettings;                   // credentials as the last switch left them
    std::vector<ShotTracker::OutputRef> m_outputRefs;  // those running, as a shot names them
    mutable std::mutex m_statusMutex;                  // the members below
    // The outputs to run, names given; written under both locks.
    std::vector<OutputConfig> m_configs;
    DeviceStatus m_device;
    ShotTracker m_shots;
    std::mutex m_observerMutex;  // held while the observer is told
    IBridgeObserver* m_observer = nullptr;
    DeviceProtocol m_protocol;
    HostAddressManager m_hostAddress;
    std::thread m_discoveryThread;
    std::atomic<bool> m_connected{false};
    std::atomic<const IClubHints*> m_clubHints{nullptr};
    std::atomic<bool> m_running{false};
    std::thread m_watchdogThread;
    std::atomic<std::chrono::steady_clock::time_point> m_lastMessageTime{
        std::chrono::steady_clock::time_point{}};
    const int32_t m_heartbeatTimeoutSec;
    // Made by Start before any other thread runs, kept to the end; it holds
    // the context number of the address it added.
    std::unique_ptr<DeviceNetworkKeeper> m_deviceNetwork;
    bool m_started = false;
    std::atomic<bool> m_replacingClient{false};
    StopSignal m_stop;
    // Last, so that it goes first: its workers tell this object to the end.
    std::unique_ptr<OutputList> m_outputs;
};

}  // namespace sevrin
