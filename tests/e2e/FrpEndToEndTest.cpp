#include <gtest/gtest.h>

#include <fcntl.h>

#include <boost/asio.hpp>
#include <csignal>
#include <fstream>
#include <memory>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/BridgeRun.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"

namespace sevrin::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kWait = 30s;
constexpr int kShots = 4;
const std::string kUrlLine = "FRP: sharing readiness and shots on ws://127.0.0.1:";

struct Seen {
    std::string kind;
    json message;
    std::chrono::steady_clock::time_point at;
};

std::vector<Seen> Parsed(const WsTestClient& client) {
    std::vector<Seen> seen;
    for (const auto& r : client.Snapshot().received) {
        json message = json::parse(r.text);
        seen.push_back({message["kind"].get<std::string>(), message, r.at});
    }
    return seen;
}

std::size_t Count(const WsTestClient& client, const std::string& kind) {
    std::size_t count = 0;
    for (const Seen& s : Parsed(client)) count += s.kind == kind ? 1 : 0;
    return count;
}

// Every shot of the client's record, in the order its trigger came: its
// messages' kinds, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> Lifecycles(const WsTestClient& client,
                                                                         const std::string& actor) {
    std::vector<std::pair<std::string, std::vector<std::string>>> shots;
    std::map<std::string, std::size_t> index;
    for (const Seen& s : Parsed(client)) {
        if (s.kind.rfind("shot.", 0) != 0) continue;
        EXPECT_EQ(s.message["from"], actor);
        const std::string id = s.message["key"]["shot_id"].get<std::string>();
        if (index.count(id) == 0) {
            index[id] = shots.size();
            shots.push_back({id, {}});
        }
        shots[index[id]].second.push_back(s.kind);
    }
    return shots;
}

// With --frp the bridge is an actor on a bus it hosts: two clients each get
// the actor, every emulated shot once as trigger, launch, club, finished
// under one id, the answer to bus.sync and the heartbeat, each other's
// messages but never their own, and the goodbye at SIGTERM.
TEST(FrpEndToEndTest, TwoClientsShareTheBusAndEveryShot) {
    BridgeRun run;
    ASSERT_NE(run.StartListener("gspro"), 0);
    run.StartBridge("gspro", {"--frp", "0"});
    const std::string line = run.Bridge().WaitForOut(kUrlLine, kWait);
    ASSERT_FALSE(line.empty());
    const auto port = static_cast<std::uint16_t>(
        std::stoi(line.substr(line.find(kUrlLine) + kUrlLine.size())));
    ASSERT_EQ(line.substr(line.find(kUrlLine)),
              kUrlLine + std::to_string(port) + "/frp");

    WsTestClient a(port), b(port);
    ASSERT_TRUE(a.WaitUntil([](const auto& s) { return !s.received.empty(); }, kWait));
    ASSERT_TRUE(b.WaitUntil([](const auto& s) { return !s.received.empty(); }, kWait));
    const json actor = json::parse(a.Texts()[0]);
    ASSERT_EQ(actor["kind"], "bus.actor");
    const std::string actorId = actor["from"].get<std::string>();
    EXPECT_EQ(actor["frp"], "0.3.0");
    EXPECT_EQ(actor["heartbeat"], 2.0);
    // Alone on the bus it is the session too, and says the golfer's turn.
    EXPECT_EQ(actor["roles"], json::array({"launch_monitor", "session"}));
    ASSERT_TRUE(a.WaitUntil([](const auto& s) { return s.received.size() >= 2; }, kWait));
    EXPECT_EQ(json::parse(a.Texts()[1])["kind"], "golfer.turn");
    EXPECT_EQ(actor["blockers"], json::array({"not_armed"}));
    EXPECT_EQ(actor["device"]["source"], "measured");

    // a asks for the state: a gets the actor again, b gets a's request.
    const std::string sync = R"({"kind":"bus.sync","from":"e4a7136b9f02cd58"})";
    const std::size_t actorsBefore = Count(a, "bus.actor");
    a.Send(sync);
    ASSERT_TRUE(PollUntil([&] { return Count(a, "bus.actor") > actorsBefore; }, kWait));
    ASSERT_TRUE(b.WaitUntil([&](const auto& s) {
        for (const auto& r : s.received) {
            if (r.text == sync) return true;
        }
        return false;
    }, kWait));
    for (const std::string& text : a.Texts()) EXPECT_NE(text, sync);

    run.StartEmulator({"--ws-port", "0", "--shots", std::to_string(kShots), "--shot-interval-ms",
                       "300", "--heartbeat-ms", "250"});
    ASSERT_FALSE(run.Emulator().WaitForOut("all shots sent", kWait).empty());
    for (const WsTestClient* client : {&a, &b}) {
        ASSERT_TRUE(PollUntil([&] { return Count(*client, "shot.finished") >= kShots; }, kWait));
    }

    // The device arrived and got ready.
    bool armed = false;
    for (const Seen& s : Parsed(a)) {
        if (s.kind == "bus.actor" && s.message["blockers"].empty()) {
            armed = true;
            EXPECT_EQ(s.message["name"], "Dravix Emulator");
            EXPECT_EQ(s.message["device"]["model"], "Dravix");
        }
    }
    EXPECT_TRUE(armed);

    const auto shots = Lifecycles(a, actorId);
    ASSERT_EQ(shots.size(), static_cast<std::size_t>(kShots));
    for (const auto& [id, kinds] : shots) {
        // The emulator's shots carry a carry and an impact too.
        EXPECT_EQ(kinds, (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.flight",
                                                   "shot.club", "shot.impact", "shot.finished"}))
            << id;
    }
    EXPECT_EQ(Lifecycles(b, actorId), shots);
    std::int64_t lastNumber = -1;
    for (const Seen& s : Parsed(a)) {
        if (s.kind != "shot.trigger") continue;
        EXPECT_GT(s.message["key"]["shot_number"].get<std::int64_t>(), lastNumber);
        lastNumber = s.message["key"]["shot_number"].get<std::int64_t>();
    }

    // Two heartbeats after the last change, each stating the period it keeps
    // (the beat's timing is the endpoint's own test, on a short period).
    const std::size_t actors = Count(a, "bus.actor");
    ASSERT_TRUE(PollUntil([&] { return Count(a, "bus.actor") >= actors + 2; }, kWait));
    for (const Seen& s : Parsed(a)) {
        if (s.kind == "bus.actor") {
            EXPECT_EQ(s.message["heartbeat"], 2.0);
        }
    }

    EXPECT_EQ(run.StopBridge(), 0);
    for (WsTestClient* client : {&a, &b}) {
        ASSERT_TRUE(client->WaitUntil([](const auto& s) { return s.ended; }, kWait));
        EXPECT_EQ(client->Texts().back(),
                  R"({"kind":"bus.actor","from":")" + actorId + R"(","removed":true})");
    }
    // The id is the user's: kept in the state folder for the next start.
    std::ifstream idFile(run.Directory() + "/sevrin/frp-actor-id");
    std::string kept;
    std::getline(idFile, kept);
    EXPECT_EQ(kept, actorId);
}

std::size_t Balls(const BridgeRun& run) {
    std::size_t balls = 0;
    for (const std::string& message : run.ListenerMessages()) {
        balls += message.find("\"ContainsBallData\":true") != std::string::npos ? 1 : 0;
    }
    return balls;
}

// Far more connections to the bus than the bridge has descriptors for, held
// silent, while the launch monitor drops its link and comes back: the hub
// never takes what the device link needs, so the bridge reconnects at once
// and the shots go on; it never runs out of descriptors and stops cleanly.
TEST(FrpEndToEndTest, ConnectionsPastTheDescriptorLimitLeaveTheDeviceLinkAlone) {
    BridgeRun run;
    const uint16_t simPort = run.StartListener("gspro");
    ASSERT_NE(simPort, 0);
    run.StartEmulator({"--ws-port", "0", "--shots", "400", "--shot-interval-ms", "250",
                       "--heartbeat-ms", "250", "--first-shot-id", "1"});
    const std::string wsLine = run.Emulator().WaitForOut("WebSocket on ws://127.0.0.1:", kWait);
    ASSERT_FALSE(wsLine.empty());
    const std::string wsPort = wsLine.substr(wsLine.find("127.0.0.1:") + 10,
                                             wsLine.find("/ws") - wsLine.find("127.0.0.1:") - 10);
    ChildProcess bridge(run.BridgeOptions(
        {"prlimit", "--nofile=256:256", "--", ProgramPath("sevrin-bridge"), "--discovery-target",
         "127.0.0.1", "--simulator", "gspro", "--sim-port", std::to_string(simPort), "--frp", "0"}));
    const std::string line = bridge.WaitForOut(kUrlLine, kWait);
    ASSERT_FALSE(line.empty());
    const auto port = static_cast<std::uint16_t>(
        std::stoi(line.substr(line.find(kUrlLine) + kUrlLine.size())));
    ASSERT_TRUE(PollUntil([&] { return Balls(run) >= 1; }, kWait, 20ms));

    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    boost::asio::io_context io;
    for (int i = 0; i < 400; ++i) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        boost::system::error_code ec;
        socket->connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) continue;
        // The emulator started meanwhile must not inherit them: closed here,
        // they are closed.
        fcntl(socket->native_handle(), F_SETFD, FD_CLOEXEC);
        held.push_back(std::move(socket));
    }
    EXPECT_EQ(held.size(), 400u);
    // The link drops and comes back on its address while they are held.
    run.StopEmulator();
    const std::size_t before = Balls(run);
    run.StartEmulator({"--ws-port", wsPort, "--shots", "400", "--shot-interval-ms", "250",
                       "--heartbeat-ms", "250", "--first-shot-id", "1000"});
    EXPECT_TRUE(PollUntil([&] { return Balls(run) >= before + 3; }, kWait, 20ms));
    // A program still gets in once the silent ones have been let go.
    held.clear();
    WsTestClient late(port);
    EXPECT_TRUE(late.WaitOpen());
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.WaitForExit(kWait), 0);
    for (const std::string& err : bridge.Err()) {
        EXPECT_EQ(err.find("Too many open files"), std::string::npos) << err;
        EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace sevrin::test
