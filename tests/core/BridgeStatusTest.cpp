#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "device_link/DeviceProtocol.h"
#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/FakeDeviceDiscovery.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/WsTestServer.h"
#include "senders/CreateSender.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using State = DeviceStatus::State;
using Delivery = ShotReport::Delivery;

// Everything the bridge told its observer, for the test to wait on.
class RecordingObserver : public IBridgeObserver {
public:
    void OnStatusChanged(const BridgeStatus& status) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_statuses.push_back(status);
        }
        m_changed.notify_all();
    }
    void OnShotComplete(const ShotReport& shot) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shots.push_back(shot);
        }
        m_changed.notify_all();
    }

    // Waits until the latest status satisfies the condition.
    bool WaitFor(const std::function<bool(const BridgeStatus&)>& condition) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] {
            return !m_statuses.empty() && condition(m_statuses.back());
        });
    }
    bool WaitForShots(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_shots.size() >= count; });
    }
    BridgeStatus Latest() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses.back();
    }
    std::vector<ShotReport> Shots() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shots;
    }
    // The device states told, each run of equal states once.
    std::vector<State> DeviceStates() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<State> states;
        for (const BridgeStatus& status : m_statuses) {
            if (states.empty() || states.back() != status.device.state) {
                states.push_back(status.device.state);
            }
        }
        return states;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<BridgeStatus> m_statuses;
    std::vector<ShotReport> m_shots;
};

std::string Framed(const std::string& body) {
    return DeviceProtocol::AddLengthPrefix(body);
}

const std::string kLcdReady =
    R"({"Type":"LcdState","Data":{"flags":"7","nums":"1","placement":["0","5","9"]}})";

// A launch monitor (discovery and WebSocket) and one listener per simulator,
// all on loopback, with a bridge whose senders are real and point at them.
class BridgeStatusTest : public ::testing::Test {
protected:
    BridgeStatusTest() {
        test::WsTestServer::Options serverOptions;
        serverOptions.greeting = Framed(kLcdReady);
        device = std::make_unique<test::WsTestServer>(serverOptions);
    }

    MainProcessOptions Options() {
        MainProcessOptions options;
        options.senderFactory = [this](SenderKind kind) {
            SenderSettings settings;
            settings.port = kind == kSenderProTee ? protee.Port() : gspro.Port();
            return CreateSender(kind, settings);
        };
        options.intervalMs = 50;
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        options.udp.destPort = discovery.Port();
        options.webSocket.attemptPeriodMs = 100;
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        return options;
    }

    std::string DeviceAddress() const { return "127.0.0.1:" + std::to_string(device->Port()); }

    // Starts the bridge under observation, lets the device answer and waits
    // until the device and the simulator are both connected.
    bool StartWithBothEndsConnected(MainProcess& bridge) {
        bridge.SetObserver(&observer);
        bridge.Start();
        discovery.AnswerWith("127.0.0.1", device->Port());
        return observer.WaitFor([](const BridgeStatus& s) {
            return s.device.state == State::Connected && s.sender.connected;
        });
    }

    test::LogCapture log;
    test::LoopbackTcpServer gspro;
    test::LoopbackTcpServer protee;
    test::FakeDeviceDiscovery discovery{"127.0.0.1", 0};
    std::unique_ptr<test::WsTestServer> device;
    RecordingObserver observer;
};

// What the device said of itself, and whether it is ready: the readiness
// report's changes reach the observer; a device that falls silent is not
// ready any more.
TEST_F(BridgeStatusTest, CarriesTheDevicesIdentityAndReadiness) {
    ASSERT_TRUE(discovery.Bound());
    MainProcessOptions options = Options();
    options.heartbeatTimeoutSec = 1;
    auto bridge = std::make_unique<MainProcess>(options);
    ASSERT_TRUE(StartWithBothEndsConnected(*bridge));
    // The device's greeting says ready.
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.device.ready; }));
    EXPECT_EQ(observer.Latest().device.info.deviceType, "LM");
    EXPECT_EQ(observer.Latest().device.info.deviceName, "Test");

    device->SendToOpen(
        Framed(R"({"Type":"LcdState","Data":{"flags":"1","nums":"0","placement":["0","0","0"]}})"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return !s.device.ready; }));
    device->SendToOpen(Framed(kLcdReady));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.device.ready; }));

    // Silence: the heartbeat is lost and with it the readiness.
    device.reset();
    ASSERT_TRUE(observer.WaitFor(
        [](const BridgeStatus& s) { return s.device.state == State::HeartbeatLost; }));
    EXPECT_FALSE(observer.Latest().device.ready);
}

// Both ends, GSPro's player, each shot with what became of it, and the
// counts: as the device and the simulator come, talk and go.
TEST_F(BridgeStatusTest, FollowsBothEndsAndEveryShot) {
    ASSERT_TRUE(discovery.Bound());
    auto bridge = std::make_unique<MainProcess>(Options());
    bridge->SetObserver(&observer);
    bridge->Start();
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.sender.connected; }));
    EXPECT_EQ(observer.Latest().simulator, kSenderGSpro);
    EXPECT_EQ(observer.Latest().sender.address, "127.0.0.1:" + std::to_string(gspro.Port()));
    EXPECT_EQ(observer.Latest().device.state, State::Searching);

    discovery.AnswerWith("127.0.0.1", device->Port());
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.device.state == State::Connected;
    }));
    EXPECT_EQ(observer.Latest().device.address, DeviceAddress());
    EXPECT_EQ(observer.DeviceStates(),
              (std::vector<State>{State::Searching, State::Connecting, State::Connected}));

    ASSERT_TRUE(gspro.SendToClient(
        R"({"Code":201,"Message":"Player","Player":{"Handed":"LH","Club":"I7"}})" "\n"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.sender.gspro && s.sender.gspro->club == "I7";
    }));
    EXPECT_EQ(observer.Latest().sender.gspro->handed, "LH");

    // A shot: the ball waits for its club, which completes it; this GSPro
    // does not answer, so the shot was only written.
    device->SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"161"}})"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.hasShot && s.lastShot.ball.shotId == 7 && s.lastShot.delivery == Delivery::Pending;
    }));
    device->SendToOpen(Framed(R"({"Type":"Club","Data":{"Speed_kph":"132"}})"));
    ASSERT_TRUE(observer.WaitForShots(1));
    ShotReport shot = observer.Shots()[0];
    EXPECT_TRUE(shot.hasBall && shot.hasClub);
    EXPECT_FLOAT_EQ(shot.ball.speed, 100.0f);
    EXPECT_FLOAT_EQ(shot.club.speed, 132.0f);
    EXPECT_EQ(shot.delivery, Delivery::Written);
    EXPECT_TRUE(shot.simulatorConnected);
    EXPECT_FALSE(shot.test);

    // The test shot takes the same road, numbered after the device's last.
    bridge->SendTestShot();
    ASSERT_TRUE(observer.WaitForShots(2));
    shot = observer.Shots()[1];
    EXPECT_TRUE(shot.test);
    EXPECT_EQ(shot.ball.shotId, 8);
    EXPECT_EQ(shot.delivery, Delivery::Written);
    EXPECT_TRUE(gspro.WaitUntil([](const std::vector<std::string>& connections) {
        return connections.back().find(R"("Speed":110.0)") != std::string::npos &&
               connections.back().find(R"("ShotNumber":8)") != std::string::npos;
    }));
    EXPECT_EQ(log.CountOut("Test shot 8: 7-iron, ball 110 mph, launch 17.5 deg, direction 0.5 deg right, "
                          "spin 7000 rpm"),
              1u);

    // The simulator goes away: the next shot is counted, told and shown.
    gspro.Stop();
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return !s.sender.connected; }));
    device->SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"9"}})"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.counts.notConnected == 1; }));
    BridgeStatus status = observer.Latest();
    EXPECT_EQ(status.lastShot.ball.shotId, 9);
    EXPECT_FALSE(status.lastShot.simulatorConnected);
    EXPECT_EQ(status.lastShot.delivery, Delivery::NotSent);
    EXPECT_EQ(status.counts.received, 3u);
    EXPECT_EQ(status.counts.delivered, 2u);
    EXPECT_TRUE(log.WaitForErr("Shot 9 not delivered: GSPro is not connected", 10s));

    // A ball whose club never came is still logged when the bridge stops.
    bridge.reset();
    ASSERT_EQ(observer.Shots().size(), 3u);
    EXPECT_EQ(observer.Shots()[2].ball.shotId, 9);
    EXPECT_FALSE(observer.Shots()[2].hasClub);
    EXPECT_EQ(observer.Shots()[2].delivery, Delivery::NotSent);
}

// A test shot never lands between a device's ball and its club (the
// simulator would get the device's club with the test ball); numbers go on.
TEST_F(BridgeStatusTest, TestShotWaitsForTheDevicesClub) {
    ASSERT_TRUE(discovery.Bound());
    MainProcess bridge(Options());
    ASSERT_TRUE(StartWithBothEndsConnected(bridge));
    device->SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"20"}})"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.counts.received == 1; }));
    bridge.SendTestShot();
    EXPECT_EQ(log.CountOut("Test shot not sent: a shot from the launch monitor is still arriving"),
              1u);
    device->SendToOpen(Framed(R"({"Type":"Club","Data":{}})"));
    ASSERT_TRUE(observer.WaitForShots(1));
    EXPECT_TRUE(observer.Shots()[0].hasClub);

    bridge.SendTestShot();
    bridge.SendTestShot();
    ASSERT_TRUE(observer.WaitForShots(3));
    EXPECT_EQ(observer.Shots()[1].ball.shotId, 21);
    EXPECT_EQ(observer.Shots()[2].ball.shotId, 22);
    EXPECT_EQ(observer.Latest().counts.received, 3u);
}

// The device falls silent: heartbeat lost, then discovery finds it again.
TEST_F(BridgeStatusTest, SilentDeviceIsLostAndFoundAgain) {
    ASSERT_TRUE(discovery.Bound());
    MainProcessOptions options = Options();
    options.heartbeatTimeoutSec = 1;  // more than 1 whole second of silence
    MainProcess bridge(options);
    bridge.SetObserver(&observer);
    bridge.Start();
    discovery.AnswerWith("127.0.0.1", device->Port());
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.device.state == State::HeartbeatLost;
    }));
    EXPECT_EQ(observer.Latest().device.address, DeviceAddress());
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.device.state == State::Connecting;
    }));
    const std::vector<State> states = observer.DeviceStates();
    ASSERT_GE(states.size(), 4u);
    const std::vector<State> start(states.begin(), states.begin() + 4);
    EXPECT_EQ(start, (std::vector<State>{State::Searching, State::Connecting, State::Connected,
                                         State::HeartbeatLost}));
}

// Another simulator takes over at once; the device link stays up.
TEST_F(BridgeStatusTest, SwitchingTheSimulatorKeepsTheDeviceLink) {
    ASSERT_TRUE(discovery.Bound());
    MainProcess bridge(Options());
    ASSERT_TRUE(StartWithBothEndsConnected(bridge));

    // A ball whose club has not come yet stays with the old simulator.
    device->SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"4"}})"));
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) { return s.counts.received == 1; }));
    bridge.SwitchSimulator(kSenderProTee);
    EXPECT_TRUE(gspro.WaitForNoClient());
    ASSERT_TRUE(observer.WaitForShots(1));
    EXPECT_EQ(observer.Shots()[0].simulator, kSenderGSpro);
    EXPECT_FALSE(observer.Shots()[0].hasClub);
    ASSERT_TRUE(observer.WaitFor([](const BridgeStatus& s) {
        return s.simulator == kSenderProTee && s.sender.connected;
    }));
    EXPECT_EQ(observer.Latest().sender.address, "127.0.0.1:" + std::to_string(protee.Port()));
    EXPECT_FALSE(observer.Latest().sender.gspro.has_value());
    EXPECT_EQ(log.CountOut("Simulator: ProTee"), 1u);

    device->SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"5","Speed_kph":"161"}})"));
    device->SendToOpen(Framed(R"({"Type":"Club","Data":{"Speed_kph":"161"}})"));
    ASSERT_TRUE(observer.WaitForShots(2));
    EXPECT_EQ(observer.Shots()[1].simulator, kSenderProTee);
    EXPECT_EQ(observer.Shots()[1].delivery, Delivery::Written);
    EXPECT_TRUE(protee.WaitForBytes(1));
    EXPECT_EQ(device->Snapshot().opened, 1);
}

}  // namespace
}  // namespace sevrin
