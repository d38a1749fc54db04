// A venue: three bays, each an emulated launch monitor, a bridge and its
// simulator, every bridge dialling one hub, and a collector on the hub. All
// in one process on loopback, every port a free one.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "emulator/Emulator.h"
#include "fixtures/DeviceNetworkPresent.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpEndpoint.h"
#include "frp/FrpHub.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::WsTestClient;

constexpr auto kWait = 30s;
constexpr int kShots = 40;

// The simulator of a bay: takes everything and keeps the balls' numbers.
class CountingSender : public IModeSend {
public:
    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(BallData ball) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_balls.push_back(ball.shotId);
        ++m_sent;
    }
    void SendClubData(ClubData) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_sent;
    }
    SenderStatus Status() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        SenderStatus status;
        status.connected = true;
        status.messagesSent = m_sent;
        return status;
    }
    std::vector<std::int32_t> Balls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_balls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::int32_t> m_balls;
    std::uint64_t m_sent = 0;
};

// One bay's shots as its launch monitor plays them: the first of bay 0 is
// dead straight.
std::string ShotsFile(const test::TempFolder& folder, int bay) {
    std::string lines;
    for (int i = 1; i <= kShots; ++i) {
        const std::string azimuth = bay == 0 && i == 1 ? "0" : "-1.5";
        lines += R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(i) +
                 R"(","Speed_kph":"241.5","Azimuth_deg":")" + azimuth +
                 R"(","Launch_deg":"12.25","TotalSpin_rpm":"3000","BackSpin_rpm":"2958",)"
                 R"("SideSpin_rpm":"-500","FlightCarry_meters":"200"}})"
                 "\n";
        lines += R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2",)"
                 R"("WavePath":"1.25","AttackAngle":"-3.5","Loft":"14.75","hitLocX_mm":"3",)"
                 R"("hitLocY_mm":"-2"}})"
                 "\n";
    }
    return folder.Write("bay" + std::to_string(bay) + ".jsonl", lines, 0600);
}

struct Bay {
    Bay(const test::TempFolder& folder, int number, std::uint16_t hubPort) {
        EmulatorOptions device;
        device.discoveryPort = 0;
        device.wsPort = 0;
        device.heartbeatPeriod = 200ms;
        device.shotInterval = 250ms;
        device.shotsFile = ShotsFile(folder, number);
        device.identity.deviceName = "Bay " + std::to_string(number);
        emulator = std::make_unique<Emulator>(device);
        started = emulator->Start();

        FrpEndpointOptions sharing;
        sharing.listen = false;
        FrpUrl url;
        std::string reason;
        FrpUrl::Parse("ws://127.0.0.1:" + std::to_string(hubPort) + "/frp", url, reason);
        sharing.connect = {url};
        endpoint = std::make_unique<FrpEndpoint>(sharing);
        started = started && endpoint->Start();

        MainProcessOptions options;
        options.senderFactory = [this](SenderKind) {
            auto made = std::make_unique<CountingSender>();
            sender = made.get();
            return made;
        };
        options.intervalMs = 50;
        options.addressFile = "/nonexistent/ipCfg.json";
        options.discoveryTargets = {"127.0.0.1"};
        options.firstLocalPort = 0;
        options.udp.destPort = emulator->DiscoveryPort();
        options.webSocket.attemptPeriodMs = 100;
        options.isAdministrator = [] { return false; };
        options.adapterLayer = test::DeviceNetworkPresent();
        bridge = std::make_unique<MainProcess>(std::move(options));
        bridge->SetObserver(endpoint.get());
        bridge->Start();
    }
    ~Bay() {
        bridge.reset();
        endpoint->Stop();
    }

    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<FrpEndpoint> endpoint;
    CountingSender* sender = nullptr;
    std::unique_ptr<MainProcess> bridge;
    bool started = false;
};

// Every shot a collector saw, by actor and shot id, in the order of their
// triggers, each with its messages' kinds.
struct Seen {
    std::string actor;
    std::int64_t number = 0;
    std::vector<std::string> kinds;
    json launch;
};

std::vector<Seen> ShotsAt(const WsTestClient& collector) {
    std::vector<Seen> shots;
    std::map<std::string, std::size_t> byId;
    for (const std::string& text : collector.Texts()) {
        const json message = json::parse(text);
        const std::string kind = message["kind"].get<std::string>();
        if (kind.rfind("shot.", 0) != 0) continue;
        const std::string id = message["key"]["shot_id"].get<std::string>();
        if (byId.count(id) == 0) {
            byId[id] = shots.size();
            shots.push_back({message["from"].get<std::string>(),
                             message["key"]["shot_number"].get<std::int64_t>(), {}, {}});
        }
        Seen& shot = shots[byId[id]];
        EXPECT_EQ(message["from"], shot.actor) << text;
        shot.kinds.push_back(kind);
        if (kind == "shot.launch") shot.launch = message["launch"];
    }
    return shots;
}

std::vector<std::int64_t> Finished(const std::vector<Seen>& shots, const std::string& actor) {
    std::vector<std::int64_t> numbers;
    for (const Seen& shot : shots) {
        if (shot.actor == actor && !shot.kinds.empty() && shot.kinds.back() == "shot.finished") {
            numbers.push_back(shot.number);
        }
    }
    return numbers;
}

// Three bays dial one hub: the collector sees every shot of every bay once,
// under its bay's actor, whole, in order. The hub goes down and comes back:
// every bridge dials it again by itself, and the shots after that arrive.
TEST(FrpVenueTest, EveryShotOfEveryBayReachesTheHubOnceAndSurvivesItsRestart) {
    test::LogCapture log;
    test::TempFolder folder{"sevrin-venue-"};
    FrpHubOptions hubOptions;
    hubOptions.port = 0;
    auto hub = std::make_unique<FrpHub>(hubOptions, FrpHub::Handlers{});
    std::string error;
    ASSERT_TRUE(hub->Start(error)) << error;
    const std::uint16_t port = hub->Port();
    auto collector = std::make_unique<WsTestClient>(port);
    ASSERT_TRUE(collector->WaitOpen());

    std::vector<std::unique_ptr<Bay>> bays;
    for (int i = 0; i < 3; ++i) {
        bays.push_back(std::make_unique<Bay>(folder, i, port));
        ASSERT_TRUE(bays.back()->started);
    }
    std::vector<std::string> actors;
    for (const auto& bay : bays) actors.push_back(bay->endpoint->ActorId());
    ASSERT_EQ(std::set<std::string>(actors.begin(), actors.end()).size(), 3u);

    // Three shots of each bay, before the hub goes away.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            const auto shots = ShotsAt(*collector);
            for (const std::string& actor : actors) {
                if (Finished(shots, actor).size() < 3) return false;
            }
            return true;
        },
        kWait));
    const auto before = ShotsAt(*collector);
    for (std::size_t b = 0; b < actors.size(); ++b) {
        SCOPED_TRACE(b);
        const auto numbers = Finished(before, actors[b]);
        // From the first, one after the other, each once.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i) + 1);
        }
    }
    for (const Seen& shot : before) {
        if (shot.kinds.back() != "shot.finished") continue;
        EXPECT_EQ(shot.kinds, (std::vector<std::string>{"shot.trigger", "shot.launch",
                                                        "shot.flight", "shot.club", "shot.impact",
                                                        "shot.finished"}));
        // The straight shot says so, rather than leaving its direction out.
        const bool straight = shot.actor == actors[0] && shot.number == 1;
        EXPECT_EQ(shot.launch["launch_azimuth"], straight ? json(0.0) : json(-1.5)) << shot.number;
    }

    // The hub restarts on its port; a collector joins the new one.
    collector.reset();
    hub->Stop({});
    hub = std::make_unique<FrpHub>([&] {
        FrpHubOptions again = hubOptions;
        again.port = port;
        return again;
    }(), FrpHub::Handlers{});
    ASSERT_TRUE(hub->Start(error)) << error;
    collector = std::make_unique<WsTestClient>(port);
    ASSERT_TRUE(collector->WaitOpen());
    // Back, each bridge says who it is; later shots follow.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            const auto shots = ShotsAt(*collector);
            for (const std::string& actor : actors) {
                if (Finished(shots, actor).size() < 2) return false;
            }
            return true;
        },
        kWait));
    std::set<std::string> greeted;
    for (const std::string& text : collector->Texts()) {
        const json message = json::parse(text);
        if (message["kind"] == "bus.actor") greeted.insert(message["from"].get<std::string>());
    }
    EXPECT_EQ(greeted, std::set<std::string>(actors.begin(), actors.end()));
    const auto after = ShotsAt(*collector);
    for (std::size_t b = 0; b < actors.size(); ++b) {
        SCOPED_TRACE(b);
        const auto numbers = Finished(after, actors[b]);
        const auto earlier = Finished(before, actors[b]);
        // Nothing is replayed: each number once, after those seen before.
        ASSERT_FALSE(numbers.empty());
        EXPECT_GT(numbers.front(), earlier.back());
        for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
        ASSERT_NE(bays[b]->sender, nullptr);
        // Every ball reached the bay's simulator, each once, the hub's
        // restart notwithstanding.
        const auto balls = bays[b]->sender->Balls();
        for (std::size_t i = 0; i < balls.size(); ++i) {
            EXPECT_EQ(balls[i], static_cast<std::int32_t>(i) + 1);
        }
        EXPECT_GE(static_cast<std::int64_t>(balls.size()), numbers.back());
    }
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/frp";
    EXPECT_EQ(log.CountOut("FRP hub " + url + ": connected"), 6u);
}

}  // namespace
}  // namespace sevrin
