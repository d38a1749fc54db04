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
#include "core/IBridgeObserver.h"
#include "core/ShotTracker.h"
#include "core/MainProcessOptions.h"
#include "device_link/ConnectWS.h"
#include "device_link/DeviceAddress.h"
#include "device_link/DeviceProtocol.h"
#include "device_link/UdpSocket.h"
#include "hostnet/DeviceNetworkKeeper.h"
#include "hostnet/HostAddressManager.h"
#include "records/LcdStateInfo.h"
#include "senders/IModeSend.h"

namespace sevrin {

// The bridge: sets up the host address, creates the simulator sender, runs
// discovery until the launch monitor answers, connects to it, turns every
// device message into one sender call, and goes back to discovery when the
// device falls silent. Destroying it stops everything, in order.
class MainProcess {
public:
    explicit MainProcess(MainProcessOptions options = {});
    ~MainProcess();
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

    // Installs the sender before Start (which then keeps it).
    void AttachSender(std::unique_ptr<IModeSend> sender);

    // The status now (any thread).
    BridgeStatus Status() const;
    // Told of every status change and every complete shot. Set before Start,
    // or to nullptr at any time: once that returns, no call is running or comes.
    void SetObserver(IBridgeObserver* observer);
    // One fixed sample shot (a 7-iron), sent through the same path as the
    // device's shots and marked as a test; not while a device shot waits for
    // its club. Any thread but the observer's. May wait for a send.
    void SendTestShot();
    static BallData TestShotBall(int32_t shotId);
    static ClubData TestShotClub();
    // Drives another simulator from now on: the old sender is stopped, the
    // new one connects; the device link stays as it is. The simulator's host
    // is kept, a port override is not (it belonged to the old simulator);
    // credentials come from settings when given (the file as it is now),
    // else from the start. A shot still open is complete as it is. Any
    // thread but the observer's; after Start. May wait for a send.
    void SwitchSimulator(SenderKind kind,
                         const std::optional<SenderSettings>& settings = std::nullopt);
    // Starts the stop from any thread: sends in progress give up, and test
    // shots and switches do nothing from now on. Destruction follows.
    void Interrupt();

    // Ready for a shot: state code 3 or 7 and a ball in one of the first two
    // placements.
    static bool IsReadyForShot(const LcdStateInfo& info);

private:
    void DiscoveryLoop();
    // Builds the status and tells the observer, with the shots completed
    // just now; serialised, so that the observer sees changes in order.
    void Publish(const std::vector<ShotReport>& completed = {});
    void SetDevice(DeviceStatus::State state, const std::string& address);
    // The sender calls, with what became of a shot; m_dispatchMutex held.
    void DispatchBall(const BallData& ball, bool test);
    void DispatchClub(const ClubData& club, bool test);
    using TrackRecord = std::function<ShotTracker::Outcome(
        const ShotTracker::Sending&, std::chrono::system_clock::time_point)>;
    // Sends one record and hands what the sender did to the tracker.
    void Dispatch(const std::function<void()>& send, const TrackRecord& track);
    void AfterShotRecord(const ShotTracker::Outcome& outcome, bool connectedBefore);
    SenderStatus SenderNow() const;
    std::unique_ptr<IModeSend> MakeSender(SenderKind kind,
                                          const std::optional<SenderSettings>& fresh) const;
    void WatchdogLoop();
    std::unique_ptr<ConnectWS> MakeClient();

    const MainProcessOptions m_options;
    const int32_t m_senderKind;
    const int32_t m_intervalMs;
    std::unique_ptr<ConnectWS> m_client;
    // One socket per discovery target; the built-in pair is the secondary
    // (10.42.0.255 from 19000) then the primary (configured broadcast, 19001).
    std::vector<std::unique_ptr<UdpSocket>> m_udpSockets;
    // Swapped by SwitchSimulator under both m_dispatchMutex and m_senderMutex;
    // the sender calls hold the first, status reads the second.
    // Shared so that Interrupt can stop it without holding a lock.
    std::shared_ptr<IModeSend> m_sender;
    std::mutex m_dispatchMutex;  // one record at a time into the sender
    mutable std::mutex m_senderMutex;
    mutable std::mutex m_statusMutex;  // the three below
    DeviceStatus m_device;
    SenderKind m_simulator;
    ShotTracker m_shots;
    std::mutex m_observerMutex;  // held while the observer is told
    IBridgeObserver* m_observer = nullptr;
    DeviceProtocol m_protocol;
    HostAddressManager m_hostAddress;
    std::thread m_discoveryThread;
    std::atomic<bool> m_connected{false};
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
};

}  // namespace sevrin
