#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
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
#include "fixtures/PollUntil.h"
#include "fixtures/RecordingSender.h"
#include "fixtures/TempFolder.h"
#include "fixtures/WsTestServer.h"
#include "senders/ModeSendGSpro.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::FakeDeviceDiscovery;

const std::string kRequest = "0024{\"Type\":\"GetDevLiveEth\"}";

using SenderCalls = test::Calls;

class RecordingSender : public IModeSend {
public:
    explicit RecordingSender(SenderCalls& calls) : m_calls(calls) {}
    void SendHeartbeat() override { m_calls.Add("heartbeat"); }
    void SendReady(bool ready) override { m_calls.Add(ready ? "ready true" : "ready false"); }
    void SendBallData(BallData d) override { m_calls.Add("ball " + std::to_string(d.shotId)); }
    void SendClubData(ClubData) override { m_calls.Add("club"); }

private:
    SenderCalls& m_calls;
};

// A bridge on loopback: short periods, free ports, no address file, and never
// the right to touch the host's adapters.
class MainProcessTest : public ::testing::Test {
protected:
    MainProcessOptions LoopbackOptions(uint16_t devicePort) {
        MainProcessOptions options;
        options.senderFactory = [this](SenderKind) { return std::make_unique<RecordingSender>(calls); };
        options.intervalMs = 50;
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        options.udp.destPort = devicePort;
        options.webSocket.attemptPeriodMs = 100;
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        return options;
    }

    static std::string Framed(const std::string& body) {
        return DeviceProtocol::AddLengthPrefix(body);
    }

    test::LogCapture log;
    SenderCalls calls;
};

TEST_F(MainProcessTest, BuiltInTargetsAreTheSecondaryThenTheConfiguredBroadcast) {
    FakeDeviceDiscovery primary("127.0.0.2", 0);
    ASSERT_TRUE(primary.Bound());
    FakeDeviceDiscovery secondary("127.0.0.1", primary.Port());
    ASSERT_TRUE(secondary.Bound());

    const test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file =
        folder.Write("ipCfg-builtin.json", R"({"ip":"192.9.200.2","ipBoardCast":"127.0.0.2"})");
    MainProcessOptions options = LoopbackOptions(primary.Port());
    options.addressFile = file;
    options.discoveryTargets.clear();
    options.secondaryBroadcast = "127.0.0.1";
    {
        MainProcess bridge(options);
        bridge.Start();
        ASSERT_TRUE(primary.WaitForRequests(3));
        ASSERT_TRUE(secondary.WaitForRequests(3));
        const std::vector<uint16_t> ports = bridge.DiscoveryPorts();
        ASSERT_EQ(ports.size(), 2u);
        for (const auto& r : secondary.Requests()) {
            EXPECT_EQ(r.bytes, kRequest);
            EXPECT_EQ(r.sourcePort, ports[0]);
        }
        for (const auto& r : primary.Requests()) {
            EXPECT_EQ(r.bytes, kRequest);
            EXPECT_EQ(r.sourcePort, ports[1]);
        }
        EXPECT_FALSE(bridge.IsConnected());
    }
    std::remove(file.c_str());
    for (const auto& line : log.Out())
        EXPECT_EQ(line.rfind("time duration = ", 0), std::string::npos);
}

TEST_F(MainProcessTest, AcceptedReplyConnectsTheDeviceAndStopsDiscovery) {
    test::WsTestServer::Options serverOptions;
    serverOptions.greeting =
        Framed(R"({"Type":"LcdState","Data":{"flags":"7","nums":"1","placement":["0","5","9"]}})");
    test::WsTestServer server(serverOptions);
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", server.Port());

    MainProcess bridge(LoopbackOptions(device.Port()));
    bridge.Start();
    ASSERT_TRUE(log.WaitForOut("params ip = ", 10s));
    EXPECT_EQ(log.CountOut("params ip = 127.0.0.1 port = " + std::to_string(server.Port())), 1u);
    EXPECT_TRUE(bridge.IsConnected());

    ASSERT_TRUE(calls.WaitFor(1).size() >= 1);
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 1; }));
    EXPECT_EQ(server.Snapshot().resources, std::vector<std::string>{"/ws"});
    server.SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"4"}})"));
    server.SendToOpen(Framed(R"({"Type":"Club","Data":{}})"));
    server.SendToOpen(Framed(R"({"Type":"RetDevLiveEth","Data":{}})"));
    ASSERT_TRUE(calls.WaitFor(4).size() >= 4);
    EXPECT_EQ(calls.All(), (std::vector<std::string>{"ready true", "ball 4", "club", "heartbeat"}));

    // Present: no more requests, and the heartbeat replaced no client.
    const std::size_t requests = device.RequestCount();
    EXPECT_FALSE(device.WaitForRequests(requests + 2, 500ms));
    EXPECT_EQ(log.CountOut("params ip = 127.0.0.1 port = " + std::to_string(server.Port())), 1u);
    EXPECT_EQ(server.Snapshot().opened, 1);
}

TEST_F(MainProcessTest, RepliesOnBothSocketsAtOnceGiveOneClient) {
    FakeDeviceDiscovery first("127.0.0.1", 0);
    ASSERT_TRUE(first.Bound());
    FakeDeviceDiscovery second("127.0.0.2", first.Port());
    ASSERT_TRUE(second.Bound());
    // Both answer every request, so each round brings two replies at once,
    // each from the address it advertises. Nothing listens on the link port:
    // only the acceptance counts here.
    first.AnswerWith("127.0.0.1", 1);
    second.AnswerWith("127.0.0.2", 1);

    MainProcessOptions options = LoopbackOptions(first.Port());
    options.discoveryTargets = {"127.0.0.1", "127.0.0.2"};
    MainProcess bridge(options);
    bridge.Start();
    ASSERT_TRUE(log.WaitForOut("params ip = ", 10s));
    EXPECT_TRUE(bridge.IsConnected());
    // No second acceptance while present (the watchdog's limit is far off).
    EXPECT_FALSE(log.WaitUntil(
        [](const auto& out, const auto&) {
            return std::count_if(out.begin(), out.end(), [](const std::string& l) {
                       return l.rfind("params ip = ", 0) == 0;
                   }) >= 2;
        },
        500ms));
}

TEST_F(MainProcessTest, ReplyFromAnotherAddressThanItAdvertisesIsIgnored) {
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.9", 8080);

    MainProcess bridge(LoopbackOptions(device.Port()));
    bridge.Start();
    ASSERT_TRUE(log.WaitForErr("Discovery reply from ", 10s));
    EXPECT_EQ(log.Err().front(),
              "Discovery reply from 127.0.0.1 advertises another address (127.0.0.9): ignored");
    EXPECT_TRUE(device.WaitForRequests(device.RequestCount() + 2));  // still searching
    EXPECT_FALSE(bridge.IsConnected());
    EXPECT_EQ(log.CountOut("params ip = 127.0.0.9 port = 8080"), 0u);
}

TEST_F(MainProcessTest, PeerTextCannotForgeOrFloodALogLine) {
    test::WsTestServer server;
    FakeDeviceDiscovery impostor("127.0.0.1", 0);
    ASSERT_TRUE(impostor.Bound());
    // The reply is JSON text: the device's string holds a real line break.
    impostor.AnswerWith(R"(127.0.0.9\nparams ip = 127.0.0.9)", 8080);
    {
        MainProcess bridge(LoopbackOptions(impostor.Port()));
        bridge.Start();
        ASSERT_TRUE(log.WaitForErr("Discovery reply from ", 10s));
    }
    EXPECT_EQ(log.Err().front(),
              "Discovery reply from 127.0.0.1 advertises another address "
              "(127.0.0.9\\nparams ip = 127.0.0.9): ignored");

    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", server.Port());
    MainProcess bridge(LoopbackOptions(device.Port()));
    bridge.Start();
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 1; }));
    log.Clear();
    // Large enough to show the cut; the codec's own test takes a 30 MB body.
    const std::string flood(4 * 1024 * 1024, 'z');
    server.SendToOpen("9999" + flood);  // the prefix is not checked
    ASSERT_TRUE(log.WaitForOut("json parse error ! -< ", 10s));
    EXPECT_EQ(log.CountOut("json parse error ! -< " + std::string(1024, 'z') + "... (" +
                           std::to_string(flood.size()) + " bytes)"),
              1u);
    for (const std::string& line : log.All()) EXPECT_LT(line.size(), 2048u);
}

TEST_F(MainProcessTest, SilentDeviceTimesOutOnceAndDiscoveryResumes) {
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", 1);  // nothing listens there: the link never opens

    MainProcessOptions options = LoopbackOptions(device.Port());
    options.heartbeatTimeoutSec = 0;  // one whole second of silence is too much
    MainProcess bridge(options);
    bridge.Start();
    ASSERT_TRUE(log.WaitForOut("params ip = 127.0.0.1 port = 1", 10s));
    const std::size_t before = device.RequestCount();
    ASSERT_TRUE(log.WaitForErr("Heartbeat timeout! Connection may be lost.", 10s));
    EXPECT_TRUE(log.WaitForOut("time duration = 1", 10s));
    // Discovery resumes; the device answers again and is accepted again.
    EXPECT_TRUE(device.WaitForRequests(before + 1));
    EXPECT_TRUE(log.WaitUntil(
        [](const auto& out, const auto&) {
            return std::count(out.begin(), out.end(), "params ip = 127.0.0.1 port = 1") >= 2;
        },
        10s));
}

TEST_F(MainProcessTest, DestroyingAStartedBridgeStopsEverything) {
    test::WsTestServer server;
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", server.Port());
    {
        MainProcessOptions options = LoopbackOptions(device.Port());
        options.intervalMs = 60 * 60 * 1000;  // a loop that waited out its period would hang here
        options.webSocket.attemptPeriodMs = options.intervalMs;  // one link attempt, likewise
        options.webSocket.closeWaitMs = 20000;  // a loaded machine may answer the close slowly
        MainProcess bridge(options);
        bridge.Start();
        ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 1; }));
        // The server sees the open before the bridge does; a link still
        // opening on the bridge's side has no close handshake to make.
        ASSERT_TRUE(
            log.WaitForOut("WSClientImpl::stateFromEndpoint line 426 syncSem.notify() ", 10s));
    }
    // The open link was closed as going away.
    EXPECT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 0; }));
    EXPECT_EQ(server.Snapshot().clientCloseCodes, std::vector<int>{1001});
}

// Stands for a simulator that stopped reading: a ball blocks its caller until
// the sender is stopped.
class StalledSender : public IModeSend {
public:
    explicit StalledSender(SenderCalls& calls) : m_calls(calls) {}
    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(BallData) override {
        m_calls.Add("blocked");
        std::unique_lock<std::mutex> lock(m_mutex);
        m_woken.wait(lock, [this] { return m_stopped; });
    }
    void SendClubData(ClubData) override {}
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_woken.notify_all();
    }

private:
    SenderCalls& m_calls;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_stopped = false;
};

TEST_F(MainProcessTest, ShutdownEndsASendStuckOnTheSimulator) {
    test::WsTestServer server;
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", server.Port());
    MainProcessOptions options = LoopbackOptions(device.Port());
    options.senderFactory = [this](SenderKind) { return std::make_unique<StalledSender>(calls); };
    // One link attempt: with two, the server could count the surplus one open
    // first and the shot would go to it.
    options.webSocket.attemptPeriodMs = 60 * 60 * 1000;
    {
        MainProcess bridge(options);
        bridge.Start();
        ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 1; }));
        server.SendToOpen(Framed(R"({"Type":"Ball","Data":{"ShotID":"1"}})"));
        ASSERT_TRUE(calls.WaitFor(1).size() >= 1);
    }  // hangs here unless the sender is stopped before the client is joined
    EXPECT_EQ(calls.All(), std::vector<std::string>{"blocked"});
}

// A simulator that hangs with its connection open while the device sends a
// burst of shots: each send gives up after the stall timeout, the sender
// reconnects, and the device link goes on being read all along.
TEST_F(MainProcessTest, AStalledSimulatorDoesNotFreezeTheDeviceLink) {
    test::LoopbackTcpServer simulator(0, test::LoopbackTcpServer::Reading::Never);
    test::WsTestServer server;
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    device.AnswerWith("127.0.0.1", server.Port());
    MainProcessOptions options = LoopbackOptions(device.Port());
    options.senderFactory = [&simulator](SenderKind) {
        ModeSendGSproOptions sender;
        sender.link.port = simulator.Port();
        sender.link.reconnectPeriod = 50ms;
        sender.link.idleSleep = 10ms;
        sender.link.sendStallTimeout = 300ms;
        // Unpaced, each ball at once: the buffers fill within the test's time.
        sender.shotWindow = 0ms;
        sender.pacing = MessagePacerOptions{0ms, 0ms, 0ms};
        return std::make_unique<ModeSendGSpro>(sender);
    };
    options.heartbeatTimeoutSec = 2;
    options.webSocket.attemptPeriodMs = 60 * 60 * 1000;  // one link attempt
    auto bridge = std::make_unique<MainProcess>(options);
    bridge->Start();
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 1; }));
    ASSERT_TRUE(simulator.WaitForConnections(1));

    const std::string stallLine = "Send stalled: no progress for 300 ms on 127.0.0.1:" +
                                  std::to_string(simulator.Port()) + ", dropping the connection";
    const auto stalled = [&] { return log.CountErr(stallLine) > 0; };
    const std::string shot = Framed(R"({"Type":"Ball","Data":{"ShotID":"1"}})");
    // In batches, each read by the bridge before the next and small enough
    // for the output's queue, which the sender works off meanwhile, until the
    // simulator's buffers are full, a send has given up and the sender has
    // connected again.
    bool deviceRead = true;
    const auto queueEmpty = [&] {
        const BridgeStatus status = bridge->Status();
        return status.outputs.empty() || status.outputs[0].queued == 0;
    };
    for (int batch = 0;
         batch < 5000 && deviceRead && !(stalled() && simulator.Connections().size() >= 2);
         ++batch) {
        const auto sentAt = std::chrono::steady_clock::now();
        for (int i = 0; i < 16; ++i) server.SendToOpen(shot);
        deviceRead = test::PollUntil([&] { return bridge->LastMessageTime() > sentAt; }, 10s);
        test::PollUntil([&] { return queueEmpty() || stalled(); }, 10s, 1ms);
    }
    EXPECT_TRUE(deviceRead) << "the device link stopped being read";
    // A batch counts as taken once any message after it was handled, so under
    // a slow build the loop can end with batches still queued: their sends
    // fill the buffers later.
    EXPECT_TRUE(test::PollUntil(stalled, 30s));
    EXPECT_TRUE(simulator.WaitForConnections(2, 30s));

    // The device is still heard.
    const auto before = std::chrono::steady_clock::now();
    server.SendToOpen(Framed(R"({"Type":"RetDevLiveEth","Data":{}})"));
    EXPECT_TRUE(test::PollUntil([&] { return bridge->LastMessageTime() > before; }, 10s));
    EXPECT_TRUE(bridge->IsConnected());
    EXPECT_EQ(log.CountErr("Heartbeat timeout! Connection may be lost."), 0u);

    auto destroyed = std::async(std::launch::async, [&] { bridge.reset(); });
    EXPECT_EQ(destroyed.wait_for(30s), std::future_status::ready);
}

// The whole life of the device-network address through the adapter seam, as
// any user: added at the start, added again after a loss, removed at the
// stop, and told to the observer on the way.
TEST_F(MainProcessTest, TheDeviceNetworkAddressLivesFromStartToStopOnAFakeLayer) {
    FakeDeviceDiscovery device("127.0.0.1", 0);
    ASSERT_TRUE(device.Bound());
    auto adapters = std::make_shared<test::FakeAdapterState>();
    adapters->adapters = {test::MakeAdapter(3, L"Ethernet", true, true)};
    MainProcessOptions options = LoopbackOptions(device.Port());
    options.isAdministrator = [] { return true; };
    options.adapterLayer = [adapters] { return std::make_unique<test::FakeAdapterLayer>(adapters); };

    struct Seen : IBridgeObserver {
        std::mutex mutex;
        std::vector<DeviceNetworkStatus::State> states;
        void OnStatusChanged(const BridgeStatus& status) override {
            std::lock_guard<std::mutex> lock(mutex);
            if (states.empty() || states.back() != status.deviceNetwork.state)
                states.push_back(status.deviceNetwork.state);
        }
        void OnShotComplete(const ShotReport&) override {}
    } seen;
    {
        MainProcess bridge(options);
        bridge.SetObserver(&seen);
        bridge.Start();
        EXPECT_EQ(bridge.Status().deviceNetwork.state, DeviceNetworkStatus::State::Added);
        EXPECT_EQ(bridge.Status().deviceNetwork.adapter, "Ethernet");
        ASSERT_EQ(adapters->adds.size(), 1u);

        adapters->Change([](test::FakeAdapterState& s) {
            s.Find(3)->addresses.clear();
            s.added.clear();
        });
        ASSERT_TRUE(test::PollUntil(
            [&] {
                return adapters->Read<std::size_t>(
                           [](const test::FakeAdapterState& s) { return s.added.size(); }) == 1;
            },
            10s));
        EXPECT_EQ(bridge.Status().deviceNetwork.state, DeviceNetworkStatus::State::Added);
        bridge.SetObserver(nullptr);
    }
    EXPECT_EQ(adapters->adds.size(), 2u);
    EXPECT_EQ(adapters->removes, std::vector<uint32_t>{8});
    EXPECT_TRUE(adapters->Find(3)->addresses.empty());
    EXPECT_EQ(log.CountOut("成功删除IP地址 (上下文: 8)"), 1u);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.states, std::vector<DeviceNetworkStatus::State>{DeviceNetworkStatus::State::Added});
}

TEST_F(MainProcessTest, UnstartedBridgeDestroysQuietly) {
    { MainProcess bridge; }
    EXPECT_TRUE(log.All().empty());
}

}  // namespace
}  // namespace sevrin
