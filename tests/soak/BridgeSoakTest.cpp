// About a minute of faults against the whole bridge: the emulated device drops
// its link at random (by closing handshake and abruptly) and sends bad frames
// between numbered shots, the simulator listener is stopped and restarted at
// random, and garbage datagrams hit the discovery socket. Every shot the
// device sends while both links are up must reach the simulator exactly once
// and in order; the bridge must neither crash nor grow its descriptors or
// threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ChildProcess.h"
#include "fixtures/TempFolder.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;
using test::ProgramPath;

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint16_t kBridgeDiscoveryPort = 19000;  // the bridge's first discovery socket

// How long the faults go on.
constexpr auto kSoak = 60s;
// A shot counts as sent "while the simulator link was up" only with this much
// up-time on either side: it covers the bridge's own delay and the polling.
constexpr auto kMargin = 400ms;
constexpr auto kTick = 10ms;

// Each new output line of a child, stamped when the test first saw it.
struct Stamped {
    Clock::time_point at;
    std::string line;
};

class LineLog {
public:
    void Poll(const ChildProcess& child, Clock::time_point now, std::vector<Stamped>& into) {
        const std::vector<std::string> out = child.Out();
        for (std::size_t i = m_seen; i < out.size(); ++i) into.push_back({now, out[i]});
        m_seen = out.size();
    }

private:
    std::size_t m_seen = 0;
};

std::size_t CountEntries(const std::string& directory) {
    std::error_code error;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++n;
    }
    return n;
}

struct Usage {
    std::size_t fds = 0;
    std::size_t threads = 0;
};

Usage UsageOf(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {CountEntries(proc + "/fd"), CountEntries(proc + "/task")};
}

// Datagrams no device would send, aimed at the bridge's discovery socket.
std::vector<std::string> GarbageDatagrams() {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    return {
        "ab",
        "",
        binary,
        "0010{\"Type\":\"RetDevLiveEth\",\"Data\":{",
        "0000[1,2,3]",
        "0000{\"Type\":7}",
        std::string(60000, '{'),
        // A reply for another host, from this one: the bridge must ignore it.
        "0000{\"Type\":\"RetDevLiveEth\",\"Data\":{\"IP\":\"127.0.0.9\",\"Port\":\"1\"}}",
    };
}

// The bridge as root would add an address to a real adapter; the lock keeps
// that capability out of its reach.
std::vector<std::string> BridgeCommand(uint16_t simPort) {
    std::vector<std::string> args;
    if (geteuid() == 0) {
        args = {"/usr/bin/setpriv", "--bounding-set=-net_admin", "--inh-caps=-net_admin", "--"};
    }
    for (const std::string& a :
         {ProgramPath("sevrin-bridge"), std::string("--discovery-target"), std::string("127.0.0.1"),
          std::string("--sim-port"), std::to_string(simPort)}) {
        args.push_back(a);
    }
    return args;
}

bool Running(ChildProcess& child) {
    return child.WaitForExit(0ms) == -1;
}

class BridgeSoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_datagrams = platform::OpenUdpSocket();
        ASSERT_NE(m_datagrams, platform::kInvalidSocket);
        ASSERT_TRUE(platform::Bind(m_datagrams, {kLoopback, 0}));
    }
    void TearDown() override {
        if (m_datagrams != platform::kInvalidSocket) platform::CloseSocket(m_datagrams);
    }

    std::unique_ptr<ChildProcess> StartListener(uint16_t port) {
        auto listener = std::make_unique<ChildProcess>(ChildProcess::Options{
            {ProgramPath("sim-listener"), "--sim", "gspro", "--port", std::to_string(port)},
            m_dir.Path(),
            {}});
        return listener;
    }

    void SendGarbageDatagram(std::size_t index) {
        static const std::vector<std::string> garbage = GarbageDatagrams();
        const std::string& d = garbage[index % garbage.size()];
        platform::SendDatagram(m_datagrams, d.data(), d.size(), {kLoopback, kBridgeDiscoveryPort});
    }

    test::TempFolder m_dir{"sevrin-soak-"};
    platform::SocketHandle m_datagrams = platform::kInvalidSocket;
};

// The shot number of a GSPro ball message, or nothing for any other line.
std::optional<int> BallShotNumber(const std::string& line) {
    if (line.empty() || line.front() != '{') return std::nullopt;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("ShotDataOptions") || !j.contains("ShotNumber"))
        return std::nullopt;
    const auto& options = j["ShotDataOptions"];
    if (!options.is_object() || options.value("ContainsBallData", false) != true)
        return std::nullopt;
    return j["ShotNumber"].get<int>();
}

TEST_F(BridgeSoakTest, ShotsSurviveLinkDropsListenerRestartsAndGarbage) {
    // The simulator first, on a free port that its restarts reuse.
    auto listener = StartListener(0);
    const std::string listening = listener->WaitForOut("listening on 127.0.0.1:", 10s);
    ASSERT_FALSE(listening.empty()) << "sim-listener did not start";
    const uint16_t simPort =
        static_cast<uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));

    ChildProcess emulator(
        ChildProcess::Options{{ProgramPath("dravix-emulator"), "--ws-port", "0", "--shots",
                               "1000000", "--shot-interval-ms", "120", "--heartbeat-ms", "1000",
                               "--drop-link-ms", "4000,7000", "--garbage-ms", "250", "--seed", "7"},
                              m_dir.Path(),
                              {}});
    ASSERT_FALSE(emulator.WaitForOut("WebSocket on ws://", 10s).empty())
        << "dravix-emulator did not start (is port 18000 taken?)";

    // Its bridge lock in the test's folder, clear of any real session's bridge.
    ChildProcess bridge(ChildProcess::Options{
        BridgeCommand(simPort), m_dir.Path(), {"XDG_RUNTIME_DIR=" + m_dir.Path()}});
    ASSERT_TRUE(bridge.Started());

    std::vector<Stamped> emulatorLines;
    std::vector<Stamped> listenerLines;  // over every listener run, in order
    LineLog emulatorLog;
    LineLog listenerLog;
    // When the test stopped each listener run; its connection is down from then.
    std::vector<Clock::time_point> listenerStops;

    std::mt19937 random(11);
    auto between = [&random](int low, int high) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random));
    };

    // Usage is sampled only when both links carry shots, so the samples compare
    // like with like.
    std::optional<Usage> firstUsage;
    Usage lastUsage;
    std::size_t ballsSeen = 0;
    std::size_t scanned = 0;  // listener lines already looked at
    auto countBalls = [&] {
        for (; scanned < listenerLines.size(); ++scanned) {
            ballsSeen += BallShotNumber(listenerLines[scanned].line).has_value();
        }
        return ballsSeen;
    };
    std::size_t ballsSampled = 0;

    const Clock::time_point start = Clock::now();
    Clock::time_point nextRestart = start + between(5000, 8000);
    Clock::time_point restartAt{};  // while the listener is down: when it comes back
    Clock::time_point nextDatagram = start;
    std::size_t datagrams = 0;
    int restarts = 0;
    bool bridgeAlive = true;

    auto poll = [&](Clock::time_point now) {
        emulatorLog.Poll(emulator, now, emulatorLines);
        if (listener) listenerLog.Poll(*listener, now, listenerLines);
    };

    while (Clock::now() - start < kSoak) {
        const Clock::time_point now = Clock::now();
        poll(now);

        if (!Running(bridge)) {
            bridgeAlive = false;
            break;
        }
        if (now >= nextDatagram) {
            SendGarbageDatagram(datagrams++);
            nextDatagram = now + 150ms;
        }
        if (listener && now >= nextRestart) {
            listenerStops.push_back(now);
            listener->Signal(SIGTERM);
            EXPECT_EQ(listener->WaitForExit(10s), 0) << "sim-listener did not stop cleanly";
            listenerLog.Poll(*listener, Clock::now(), listenerLines);
            listener.reset();
            restartAt = now + between(300, 1000);
        } else if (!listener && now >= restartAt) {
            listener = StartListener(simPort);
            listenerLog = LineLog();
            ASSERT_FALSE(listener->WaitForOut("listening on", 10s).empty())
                << "sim-listener could not listen again on " << simPort;
            ++restarts;
            nextRestart = Clock::now() + between(5000, 8000);
        }

        // A ball that just arrived shows both links up: sample the bridge.
        if (countBalls() > ballsSampled) {
            ballsSampled = ballsSeen;
            const Usage usage = UsageOf(bridge.Pid());
            if (!firstUsage) firstUsage = usage;
            lastUsage = usage;
        }
        std::this_thread::sleep_for(kTick);
    }
    ASSERT_TRUE(bridgeAlive) << "the bridge died during the soak";

    // Let the links come back and carry a few more shots for the last sample.
    if (!listener) {
        listener = StartListener(simPort);
        listenerLog = LineLog();
        ASSERT_FALSE(listener->WaitForOut("listening on", 10s).empty());
    }
    const Clock::time_point end = Clock::now();
    const std::size_t ballsAtEnd = countBalls();
    const Clock::time_point deadline = end + 40s;
    while (Clock::now() < deadline) {
        poll(Clock::now());
        if (countBalls() >= ballsAtEnd + 3) {
            lastUsage = UsageOf(bridge.Pid());
            break;
        }
        std::this_thread::sleep_for(kTick);
    }
    ASSERT_GE(ballsSeen, ballsAtEnd + 3) << "shots did not flow again after the faults";
    ASSERT_TRUE(Running(bridge));

    // Everything sent up to the end has had time to arrive.
    std::this_thread::sleep_for(2 * kMargin);
    poll(Clock::now());

    // Windows in which the listener had the bridge connected.
    struct Window {
        Clock::time_point from, to;
    };
    std::vector<Window> simUp;
    {
        std::optional<Clock::time_point> openedAt;
        std::size_t stop = 0;
        for (const Stamped& s : listenerLines) {
            // Runs end in order; a stop before this line closes the window.
            while (stop < listenerStops.size() && listenerStops[stop] <= s.at) {
                if (openedAt) simUp.push_back({*openedAt, listenerStops[stop]});
                openedAt.reset();
                ++stop;
            }
            if (s.line == "client connected") openedAt = s.at;
            if (s.line == "client disconnected" && openedAt) {
                simUp.push_back({*openedAt, s.at});
                openedAt.reset();
            }
        }
        if (openedAt) simUp.push_back({*openedAt, end});
    }

    // Shots the device sent, and those sent well inside a window.
    std::vector<int> sent;
    std::set<int> required;
    std::size_t drops = 0;
    std::size_t garbageFrames = 0;
    for (const Stamped& s : emulatorLines) {
        if (s.line.rfind("dropping the link to ", 0) == 0) ++drops;
        if (s.line.rfind("sent garbage: ", 0) == 0) ++garbageFrames;
        if (s.line.rfind("sent Ball ", 0) != 0) continue;
        const int id = std::stoi(s.line.substr(10));
        sent.push_back(id);
        for (const Window& w : simUp) {
            if (s.at >= w.from + kMargin && s.at + kMargin <= w.to) required.insert(id);
        }
    }

    std::vector<int> received;
    for (const Stamped& s : listenerLines) {
        if (auto n = BallShotNumber(s.line)) received.push_back(*n);
    }

    std::cout << "soak: " << sent.size() << " shots sent, " << required.size()
              << " while both links were up, " << received.size() << " received; " << drops
              << " link drops, " << restarts << " listener restarts, " << garbageFrames
              << " bad frames, " << datagrams << " bad datagrams; bridge fds "
              << (firstUsage ? firstUsage->fds : 0) << " -> " << lastUsage.fds << ", threads "
              << (firstUsage ? firstUsage->threads : 0) << " -> " << lastUsage.threads << "\n";

    // The faults really happened.
    EXPECT_GE(drops, 2u) << "the device link was not dropped both ways";
    EXPECT_GE(garbageFrames, 20u);
    EXPECT_GE(restarts, 3);
    EXPECT_GE(required.size(), 20u) << "too few shots while both links were up to judge";

    // Exactly once and in order: the numbers only ever rise.
    for (std::size_t i = 1; i < received.size(); ++i) {
        EXPECT_LT(received[i - 1], received[i])
            << "shot " << received[i] << " after " << received[i - 1] << " at position " << i;
    }
    const std::set<int> sentSet(sent.begin(), sent.end());
    const std::set<int> receivedSet(received.begin(), received.end());
    for (int id : received) EXPECT_TRUE(sentSet.count(id)) << "shot " << id << " was never sent";
    std::vector<int> missing;
    for (int id : required) {
        if (!receivedSet.count(id)) missing.push_back(id);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << required.size()
                                 << " shots sent while both links were up never arrived, first "
                                 << (missing.empty() ? 0 : missing.front());

    // No growth over the run, compared at moments with both links up.
    ASSERT_TRUE(firstUsage.has_value());
    EXPECT_LE(lastUsage.fds, firstUsage->fds) << "open descriptors grew";
    EXPECT_LE(lastUsage.threads, firstUsage->threads) << "threads grew";

    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(10s), 0);
    emulator.Signal(SIGTERM);
    EXPECT_EQ(emulator.WaitForExit(10s), 0);
    listener->Signal(SIGTERM);
    EXPECT_EQ(listener->WaitForExit(10s), 0);
    for (const std::string& line : bridge.Err()) {
        // Whatever it complained about, it was never a crash or a sanitizer.
        EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace sevrin
