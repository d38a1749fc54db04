#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/BridgeRun.h"
#include "fixtures/GSproReceiver.h"
#include "fixtures/PollUntil.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sanitizer builds start and stop slowly: waits are generous.
constexpr auto kWait = 30s;
constexpr int kShots = 30;
constexpr int kStalledFrom = 4;  // the first shot the stalled listener does not read at once

std::string Ball(int id) {
    return R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(id) +
           R"(","Speed_kph":"241.5","Azimuth_deg":"-1.5","Launch_deg":"12.25",)"
           R"("TotalSpin_rpm":"3000","BackSpin_rpm":"2958","SideSpin_rpm":"-500",)"
           R"("FlightCarry_meters":"200"}})";
}
const std::string kClub =
    R"({"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2",)"
    R"("FaceToPath":"1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75",)"
    R"("CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-2"}})";

// Byte for byte, as each protocol writes the shot.
std::string GSproShot(int number) {
    return R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true},"ShotNumber":)" +
           std::to_string(number) + R"(,"Units":"Yards"})";
}
const std::vector<std::string> kE6Shot = {
    R"({"BallData":{"BackSpin":2958.0,"BallSpeed":150.0,"LaunchAngle":12.25,"LaunchDirection":-1.5,"SideSpin":-500.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0},"Type":"SetBallData"})",
    R"({"ClubData":{"ClubAngleFace":-2.0,"ClubAnglePath":1.0,"ClubHeadSpeed":100.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"})",
    R"({"Type":"SendShot"})"};

const std::string kSettings =
    R"({"e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
    R"("developerKey":"00112233445566778899aabbccddeeff0011223344556677"}})";

bool IsShot(const std::string& message) {
    return message.find(R"("ContainsBallData":true)") != std::string::npos;
}

std::vector<std::string> Only(const std::vector<std::string>& all,
                              bool (*keep)(const std::string&)) {
    std::vector<std::string> kept;
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), keep);
    return kept;
}

bool IsE6Shot(const std::string& line) {
    return line.rfind(R"({"BallData")", 0) == 0 || line.rfind(R"({"ClubData")", 0) == 0 ||
           line == R"({"Type":"SendShot"})";
}

std::vector<std::string> GSproShots(int first, int last) {
    std::vector<std::string> shots;
    for (int n = first; n <= last; ++n) shots.push_back(GSproShot(n));
    return shots;
}

std::vector<std::string> E6Shots(int count) {
    std::vector<std::string> shots;
    for (int n = 0; n < count; ++n) shots.insert(shots.end(), kE6Shot.begin(), kE6Shot.end());
    return shots;
}

// Three outputs in one bridge: GSPro, a second Open Connect program that
// never answers and E6 Connect. Every shot reaches all three, byte for byte.
// Then GSPro stops reading for 20 s while shots and heartbeats keep coming:
// the device link stays (no watchdog timeout), the others get every shot as
// it comes, and once GSPro reads again its shots follow in order, the first
// one played after the resume within 2 s of it.
TEST(OutputsEndToEndTest, ThreeOutputsAndOneThatStopsReading) {
    BridgeRun run;
    const std::string settings = run.WriteFile("sevrin.json", kSettings);
    std::string shots;
    for (int id = 1; id <= kShots; ++id) shots += Ball(id) + "\n" + kClub + "\n";
    run.WriteFile("shots.jsonl", shots);

    const uint16_t gsproPort = run.StartListener("gspro");
    ASSERT_NE(gsproPort, 0);
    GSproReceiver coach(GSproReceiver::Style::Streaming, 0);  // never answers
    ChildProcess e6(ChildProcess::Options{
        {ProgramPath("sim-listener"), "--sim", "e6", "--port", "0", "--settings", settings},
        run.Directory(),
        {}});
    const std::string e6Line = e6.WaitForOut("listening on 127.0.0.1:", kWait);
    ASSERT_FALSE(e6Line.empty());
    const std::string e6Port = e6Line.substr(e6Line.rfind(':') + 1);
    const auto e6Shots = [&] { return Only(e6.Out(), IsE6Shot); };

    run.StartEmulator({"--ws-port", "0", "--shots-file", "shots.jsonl", "--shot-interval-ms",
                       "1000", "--heartbeat-ms", "250"});
    ASSERT_FALSE(run.Emulator().WaitForOut("discovery on", kWait).empty());
    const std::string shotLog = run.Directory() + "/shots.csv";
    run.StartBridge("gspro", {"--output", "gspro:" + std::to_string(gsproPort), "--output",
                              "gspro:" + std::to_string(coach.Port()) + "=Coach PC", "--output",
                              "e6:" + e6Port, "--shot-log", shotLog});
    const auto gsproShots = [&] { return Only(run.ListenerMessages(), IsShot); };
    const auto played = [&] { return run.Emulator().CountOut("sent Club"); };

    // Every shot, byte for byte, at all three.
    ASSERT_TRUE(PollUntil([&] { return gsproShots().size() >= kStalledFrom - 1; }, kWait));
    ASSERT_TRUE(PollUntil(
        [&] { return coach.Messages().size() >= kStalledFrom - 1 && e6Shots().size() >= 3 * 3; },
        kWait));
    EXPECT_EQ(gsproShots(), GSproShots(1, kStalledFrom - 1));
    EXPECT_EQ(Only(coach.Messages(), IsShot), GSproShots(1, kStalledFrom - 1));
    EXPECT_EQ(e6Shots(), E6Shots(kStalledFrom - 1));

    // GSPro stops reading, as a stopped process does; the others go on.
    run.Listener().Signal(SIGSTOP);
    const Clock::time_point stopped = Clock::now();
    std::size_t seen = played();
    while (Clock::now() - stopped < 20s) {
        ASSERT_TRUE(PollUntil([&] { return played() > seen; }, kWait)) << "the emulator stopped";
        seen = played();
        const int through = static_cast<int>(seen);
        ASSERT_TRUE(PollUntil(
            [&] {
                return static_cast<int>(Only(coach.Messages(), IsShot).size()) >= through &&
                       static_cast<int>(e6Shots().size()) >= 3 * through;
            },
            kWait))
            << "shot " << through << " did not reach the other outputs";
    }
    EXPECT_EQ(Only(coach.Messages(), IsShot), GSproShots(1, static_cast<int>(seen)));
    EXPECT_EQ(e6Shots(), E6Shots(static_cast<int>(seen)));
    // Not a word from the bridge meanwhile (but what it may say of the
    // device network without the right to add an address).
    for (const std::string& line : run.Bridge().Err()) {
        EXPECT_EQ(line.rfind("Device network: ", 0), 0u) << line;
    }

    // It reads again: what waited comes in order, and the next shot played
    // arrives within 2 s of the resume.
    run.Listener().Signal(SIGCONT);
    const Clock::time_point resumed = Clock::now();
    const int next = static_cast<int>(played()) + 1;
    ASSERT_TRUE(PollUntil([&] { return static_cast<int>(gsproShots().size()) >= next; }, kWait));
    EXPECT_LE(Clock::now() - resumed, 2s);
    const std::vector<std::string> all = gsproShots();
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + next), GSproShots(1, next));

    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", 60s).empty());
    ASSERT_TRUE(PollUntil([&] { return gsproShots().size() >= kShots; }, kWait));
    EXPECT_EQ(gsproShots(), GSproShots(1, kShots));
    EXPECT_EQ(run.StopBridge(), 0);
    for (const std::string& line : run.Bridge().Err()) {
        EXPECT_EQ(line.find("Heartbeat timeout"), std::string::npos) << line;
        EXPECT_EQ(line.find("not delivered"), std::string::npos) << line;
    }

    // The shot log: the first output's columns, and every output's result.
    std::ifstream log(shotLog, std::ios::binary);
    std::vector<std::string> rows;
    for (std::string row; std::getline(log, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kShots) + 1);
    EXPECT_NE(rows[0].find(",number sent,delivery,outputs,club,handed\r"), std::string::npos);
    EXPECT_NE(rows[1].find(",1,accepted,GSPro: accepted; Coach PC: written; E6 Connect: written,,\r"),
              std::string::npos)
        << rows[1];
}

}  // namespace
}  // namespace sevrin::test
