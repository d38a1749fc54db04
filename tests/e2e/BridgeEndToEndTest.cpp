#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/BridgeRun.h"
#include "fixtures/PollUntil.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;

// Sanitizer builds start and stop slowly: waits are generous, never asserted.
constexpr auto kWait = 30s;

const std::string kBall =
    R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5",)"
    R"("Launch_deg":"12.25","TotalSpin_rpm":"3000","BackSpin_rpm":"2958",)"
    R"("SideSpin_rpm":"-500","FlightCarry_meters":"200"}})";
const std::string kBallFractionalSpins =
    R"({"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5",)"
    R"("Launch_deg":"12.25","TotalSpin_rpm":"3000","BackSpin_rpm":"2958.7",)"
    R"("SideSpin_rpm":"-500.9","FlightCarry_meters":"200"}})";
const std::string kClub =
    R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2",)"
    R"("FaceToPath":"1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75",)"
    R"("CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-2"}})";

const std::string kSettings =
    R"({"e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
    R"("developerKey":"00112233445566778899aabbccddeeff0011223344556677"},)"
    R"("creativeGolf":{"appKey":"0123456789ABCDEF","connectorKey":")"
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    R"("}})";

const std::string kGSproHeartbeatPrefix =
    R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,)"
    R"("ContainsClubData":false,"IsHeartBeat":true,"LaunchMonitorIsReady":true},"ShotNumber":)";

// Every credential of kSettings, in each spelling it could leak in.
const std::vector<std::string> kSecrets = {
    "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "00112233445566778899aabbccddeeff0011223344556677",
    "0123456789ABCDEF", "000102030405060708090a0b0c0d0e0f", "0F1E2D3C4B5A69788796A5B4C3D2E1F0"};

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Scenario {
    std::string sim;
    std::string displayName;  // in the shot log
    std::string ball;
    std::vector<std::string> expected;  // what the simulator receives, in order
};

std::string Name(const ::testing::TestParamInfo<Scenario>& info) {
    return info.param.sim;
}
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.sim;
}

class ShotsReachEverySimulator : public ::testing::TestWithParam<Scenario> {};

// The launch monitor is found on loopback, readiness and one shot reach the
// chosen simulator exactly as that simulator expects them, and SIGTERM ends
// the bridge with status 0. The log file holds the same lines as the standard
// streams, and neither holds a credential of the settings.
TEST_P(ShotsReachEverySimulator, ExactTexts) {
    const Scenario& s = GetParam();
    BridgeRun run;
    const std::string settings = run.WriteFile("sevrin.json", kSettings);
    run.WriteFile("shots.jsonl", s.ball + "\n" + kClub + "\n");
    ASSERT_NE(run.StartListener(s.sim, {"--settings", settings, "--ping-ms", "200"}), 0);
    run.StartEmulator({"--ws-port", "0", "--shots-file", "shots.jsonl", "--shot-interval-ms", "300",
                       "--heartbeat-ms", "250"});
    ASSERT_FALSE(run.Emulator().WaitForOut("discovery on", kWait).empty());
    const std::string logFile = run.Directory() + "/logs/bridge.log";
    const std::string shotLog = run.Directory() + "/data/shots.csv";
    run.StartBridge(s.sim, {"--log-file", logFile, "--shot-log", shotLog});

    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", kWait).empty());
    // Heartbeats and E6's pongs come at their own pace: checked apart from the rest.
    const auto periodic = [](const std::string& m) {
        return m.rfind(kGSproHeartbeatPrefix, 0) == 0 || m == R"({"Type":"Pong"})";
    };
    const auto shotTraffic = [&] {
        std::vector<std::string> all = run.ListenerMessages();
        all.erase(std::remove_if(all.begin(), all.end(), periodic), all.end());
        return all;
    };
    PollUntil([&] { return shotTraffic().size() >= s.expected.size(); }, 30s, 50ms);
    std::vector<std::string> messages = shotTraffic();
    messages.resize(std::min(messages.size(), s.expected.size()));
    const std::vector<std::string> all = run.ListenerMessages();
    if (s.sim == "gspro" || s.sim == "e6") {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), periodic));
    }
    if (s.sim == "gspro") {
        for (const auto& m : all) {
            if (!periodic(m)) continue;
            EXPECT_TRUE(m == kGSproHeartbeatPrefix + "1,\"Units\":\"Yards\"}" ||
                        m == kGSproHeartbeatPrefix + "7,\"Units\":\"Yards\"}")
                << m;
        }
    }
    EXPECT_EQ(messages, s.expected);
    EXPECT_TRUE(run.Listener().Err().empty()) << run.Listener().Err().front();

    EXPECT_EQ(run.StopBridge(), 0);
    // Without the right to change addresses the bridge says once what it
    // would need for the device subnet (unless this machine is on it).
    std::vector<std::string> err = run.Bridge().Err();
    if (!err.empty() && err[0].rfind("Device network: No address in 192.9.200.0/24: needs ", 0) == 0)
        err.erase(err.begin());
    EXPECT_EQ(err, std::vector<std::string>{});

    const std::regex stamped(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ([ E]) (.*))");
    std::vector<std::string> fileOut, fileErr;
    for (const std::string& line : FileLines(logFile)) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
        (parts[2] == " " ? fileOut : fileErr).push_back(parts[3]);
    }
    EXPECT_EQ(fileOut, run.Bridge().Out());
    EXPECT_EQ(fileErr, run.Bridge().Err());

    // One shot: the header and its row, complete with its club, delivered.
    std::vector<std::string> shots = FileLines(shotLog);
    ASSERT_EQ(shots.size(), 2u);
    for (std::string& line : shots) {
        ASSERT_EQ(line.back(), '\r') << "rows end with CR LF";
        line.pop_back();
    }
    std::vector<std::string> cells;
    std::stringstream row(shots[1]);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(cells[1], "7");
    EXPECT_EQ(cells[2], s.displayName);
    EXPECT_EQ(cells[3], "yes");
    EXPECT_EQ(cells[4], "no");
    EXPECT_EQ(shots[0].find("time,shot,simulator,delivered,test,"), 0u);
    EXPECT_EQ(std::count(shots[0].begin(), shots[0].end(), ','),
              std::count(shots[1].begin(), shots[1].end(), ','));
    // The club record's cells are filled; the club in hand is last, empty
    // here (the listener names no player).
    std::vector<std::string> names;
    std::stringstream header(shots[0]);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
    const auto smash = std::find(names.begin(), names.end(), "smash");
    ASSERT_NE(smash, names.end());
    ASSERT_GE(shots[1].size(), 2u);
    EXPECT_EQ(shots[1].substr(shots[1].size() - 2), ",,") << "the last two cells are empty";
    EXPECT_FALSE(cells[static_cast<std::size_t>(smash - names.begin())].empty());
    EXPECT_EQ(names.back(), "handed");
    std::vector<std::string> everything = fileOut;
    for (const auto& line : run.Bridge().Out()) everything.push_back(line);
    ASSERT_FALSE(everything.empty());
    for (const std::string& line : everything) {
        for (const std::string& secret : kSecrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ShotsReachEverySimulator,
    ::testing::Values(
        Scenario{
            "gspro",
            "GSPro",
            kBall,
            {R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"})",
             R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"})"}},
        Scenario{
            "protee",
            "ProTee",
            kBall,
            {R"({"protocol":"PROTEE","info":{"device":"EXT","units":"MPH"},"data":{"counter":"7","shotnumber":"7","clubspeed":"100.000000","clubface":"-2.000000","clubpath":"1.250000","sweetspot":"0","ballspeed":"150.000000","ballpath":"-1.500000","launchangle":"12.250000","backspin":"2958","sidespin":"-500","drag":"1.0"}})"}},
        Scenario{
            "e6",
            "E6 Connect",
            kBall,
            {R"({"Type":"Handshake"})", "challenge ok",
             R"({"BallData":{"BackSpin":2958.0,"BallSpeed":150.0,"LaunchAngle":12.25,"LaunchDirection":-1.5,"SideSpin":-500.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0},"Type":"SetBallData"})",
             R"({"ClubData":{"ClubAngleFace":-2.0,"ClubAnglePath":1.0,"ClubHeadSpeed":100.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"})",
             R"({"Type":"SendShot"})"}},
        Scenario{
            "creativegolf",
            "Creative Golf",
            kBallFractionalSpins,
            {R"j({"protocol":"CLIENT","AUTH":{"AppKey":"(hidden)","SensorName":"Dravix"}})j",
             "app key ok", R"({"protocol":"CLIENT","STATUS":{"BallState":true}})",
             R"({"BALLDATA":{"AzimuthAngle":-1.5,"Backspin":2958,"BallSpeedMs":67.08333587646484,"LaunchAngle":12.25,"Sidespin":-500},"protocol":"CLIENT"})",
             R"({"DELAYED_CLUBDATA":{"AttackAngle":-3.5,"ClubFace":-2.0,"ClubPath":1.25,"ClubSpeedMs":44.72222137451172,"DynamicLoft":14.75},"protocol":"CLIENT"})"}}),
    Name);

// How each simulator's listener shows the messages of one shot: the kind of
// each message that carries shot data, in the order the simulator gets them.
struct PairScenario {
    std::string sim;
    std::vector<std::pair<std::string, std::string>> kinds;  // text in the message -> kind
    std::vector<std::string> perShot;                        // the kinds of one shot, in order
};

void PrintTo(const PairScenario& s, std::ostream* os) {
    *os << s.sim;
}

class BallAndClubStayApart : public ::testing::TestWithParam<PairScenario> {};

// The device sends each shot's Ball and Club back to back, shot after shot:
// every simulator receives each shot's messages as whole messages, in order,
// none lost, doubled or merged.
TEST_P(BallAndClubStayApart, EveryShotArrivesWholeAndInOrder) {
    const PairScenario& s = GetParam();
    constexpr int kShots = 6;
    BridgeRun run;
    const std::string settings = run.WriteFile("sevrin.json", kSettings);
    ASSERT_NE(run.StartListener(s.sim, {"--settings", settings}), 0);
    run.StartEmulator({"--ws-port", "0", "--shots", std::to_string(kShots), "--shot-interval-ms",
                       "60", "--heartbeat-ms", "250"});
    run.StartBridge(s.sim);
    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", kWait).empty());

    const auto shotKinds = [&] {
        std::vector<std::string> kinds;
        for (const auto& m : run.ListenerMessages()) {
            for (const auto& [text, kind] : s.kinds) {
                if (m.find(text) != std::string::npos) {
                    kinds.push_back(kind);
                    break;
                }
            }
        }
        return kinds;
    };
    const std::size_t expectedCount = s.perShot.size() * kShots;
    PollUntil([&] { return shotKinds().size() >= expectedCount; }, 30s, 50ms);
    std::vector<std::string> expected;
    for (int i = 0; i < kShots; ++i) expected.insert(expected.end(), s.perShot.begin(), s.perShot.end());
    EXPECT_EQ(shotKinds(), expected);
    EXPECT_TRUE(run.Listener().Err().empty()) << run.Listener().Err().front();
    EXPECT_EQ(run.StopBridge(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, BallAndClubStayApart,
    ::testing::Values(
        // The Club follows at once: one message with both.
        PairScenario{"gspro",
                     {{R"("ContainsBallData":true,"ContainsClubData":true)", "shot"},
                      {R"("ContainsBallData":true)", "ball"},
                      {R"("ContainsClubData":true)", "club"}},
                     {"shot"}},
        // One message per shot, built from the Ball and the Club before it.
        PairScenario{"protee", {{R"("protocol":"PROTEE")", "shot"}}, {"shot"}},
        PairScenario{"e6",
                     {{R"("Type":"SetBallData")", "ball"},
                      {R"("Type":"SetClubData")", "club"},
                      {R"({"Type":"SendShot"})", "shot"}},
                     {"ball", "club", "shot"}},
        PairScenario{"creativegolf",
                     {{R"({"BALLDATA":)", "ball"}, {R"({"DELAYED_CLUBDATA":)", "club"}},
                     {"ball", "club"}}),
    [](const ::testing::TestParamInfo<PairScenario>& info) { return info.param.sim; });

// The ShotNumber of every GSPro ball message, in arrival order.
std::vector<int> BallShotNumbers(const std::vector<std::string>& messages) {
    std::vector<int> numbers;
    const std::string key = "\"ShotNumber\":";
    for (const auto& m : messages) {
        if (m.find("\"ContainsBallData\":true") == std::string::npos) continue;
        numbers.push_back(std::stoi(m.substr(m.find(key) + key.size())));
    }
    return numbers;
}

// The device drops the link and comes back on the same address: the bridge
// reconnects by itself and every shot arrives exactly once, in order.
TEST(EndToEnd, DeviceReconnectLosesAndDoublesNothing) {
    BridgeRun run;
    ASSERT_NE(run.StartListener("gspro"), 0);
    run.StartEmulator(
        {"--ws-port", "0", "--shots", "3", "--shot-interval-ms", "200", "--first-shot-id", "1"});
    const std::string wsLine = run.Emulator().WaitForOut("WebSocket on ws://127.0.0.1:", kWait);
    ASSERT_FALSE(wsLine.empty());
    const std::string wsPort = wsLine.substr(wsLine.find("127.0.0.1:") + 10,
                                             wsLine.find("/ws") - wsLine.find("127.0.0.1:") - 10);
    run.StartBridge("gspro");
    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", kWait).empty());
    run.StopEmulator();  // the link drops

    run.StartEmulator({"--ws-port", wsPort, "--shots", "3", "--shot-interval-ms", "200",
                       "--first-shot-id", "10"});
    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", kWait).empty());
    const auto allArrived = [&] { return BallShotNumbers(run.ListenerMessages()).size() >= 6; };
    PollUntil(allArrived, 15s, 50ms);
    EXPECT_EQ(BallShotNumbers(run.ListenerMessages()), (std::vector<int>{1, 2, 3, 10, 11, 12}));
    // The link came back without a new discovery: only one device address was accepted.
    EXPECT_EQ(run.Bridge().CountOut("params ip = 127.0.0.1"), 1u);
    EXPECT_EQ(run.StopBridge(), 0);
}

// The simulator goes away and comes back on its port: the bridge reconnects
// and later shots arrive.
TEST(EndToEnd, SimulatorRestartIsFollowed) {
    BridgeRun run;
    const uint16_t port = run.StartListener("gspro");
    ASSERT_NE(port, 0);
    run.StartEmulator(
        {"--ws-port", "0", "--shots", "40", "--shot-interval-ms", "250", "--first-shot-id", "1"});
    run.StartBridge("gspro");
    PollUntil([&] { return !BallShotNumbers(run.ListenerMessages()).empty(); }, 10s, 50ms);
    const std::vector<int> before = BallShotNumbers(run.ListenerMessages());
    ASSERT_FALSE(before.empty());
    run.StopListener();
    ASSERT_NE(run.StartListener("gspro", {}, port), 0);
    PollUntil([&] { return BallShotNumbers(run.ListenerMessages()).size() >= 2; }, 10s, 50ms);
    // The restarted simulator's shots go on from where the first one's ended.
    const std::vector<int> numbers = BallShotNumbers(run.ListenerMessages());
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_GT(numbers.front(), before.back());
    EXPECT_GE(run.Bridge().CountOut("Connected to server 127.0.0.1:"), 2u);
    EXPECT_EQ(run.StopBridge(), 0);
}

// A device that stops talking is declared lost between 11 and 12 seconds
// after its last message, and discovery starts again.
TEST(EndToEnd, SilentDeviceTimesOutAndDiscoveryResumes) {
    BridgeRun run;
    ASSERT_NE(run.StartListener("gspro"), 0);
    run.StartEmulator({"--ws-port", "0", "--shots", "0", "--heartbeat-ms", "0"});
    run.StartBridge("gspro");
    ASSERT_FALSE(run.Bridge().WaitForOut("params ip = 127.0.0.1", kWait).empty());
    const std::size_t requestsBefore = run.Emulator().CountOut("discovery request from");
    ASSERT_FALSE(
        run.Bridge().WaitForErr("Heartbeat timeout! Connection may be lost.", kWait).empty());
    // The check that fired saw more than 10 whole seconds, and no earlier one
    // did: 11 or 12, never more (stdout is a pipe of its own: let it catch up).
    const bool eleven = !run.Bridge().WaitForOut("time duration = 11", 5s).empty();
    const bool twelve = run.Bridge().CountOut("time duration = 12") > 0;
    EXPECT_TRUE(eleven || twelve);
    EXPECT_EQ(run.Bridge().CountOut("time duration = 13"), 0u);
    PollUntil([&] { return run.Emulator().CountOut("discovery request from") > requestsBefore; },
              10s, 50ms);
    EXPECT_GT(run.Emulator().CountOut("discovery request from"), requestsBefore);
    EXPECT_EQ(run.StopBridge(), 0);
}

TEST(EndToEnd, BadOptionGivesOneLineAndStatusTwo) {
    ChildProcess bridge({{ProgramPath("sevrin-bridge"), "--sim-port", "notaport"}, "", {}});
    EXPECT_EQ(bridge.WaitForExit(kWait), 2);
    ASSERT_EQ(bridge.Err().size(), 1u);
    EXPECT_NE(bridge.Err()[0].find("'notaport'"), std::string::npos);
    EXPECT_TRUE(bridge.Out().empty());
}

}  // namespace
}  // namespace sevrin::test
