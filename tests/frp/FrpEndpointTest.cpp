#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/TempFolder.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpEndpoint.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::WsTestClient;

constexpr auto kWait = 20s;

FrpEndpointOptions Options() {
    FrpEndpointOptions options;
    options.hub.port = 0;
    // Far beyond any test: heartbeats would only get in the way here.
    options.heartbeat = 1h;
    // Shots go out as their calls come, so that a marker can tell what came first.
    options.shotSettle = 0ms;
    // Its turn has tests of its own (FrpSessionTest).
    options.session = false;
    return options;
}

std::vector<json> Messages(const WsTestClient& client) {
    std::vector<json> messages;
    for (const std::string& text : client.Texts()) messages.push_back(json::parse(text));
    return messages;
}

std::vector<std::string> Kinds(const std::vector<json>& messages) {
    std::vector<std::string> kinds;
    for (const json& m : messages) kinds.push_back(m["kind"].get<std::string>());
    return kinds;
}

bool WaitForKinds(const WsTestClient& client, std::size_t count) {
    return client.WaitUntil([&](const WsTestClient::State& s) { return s.received.size() >= count; },
                            kWait);
}

BridgeStatus Ready() {
    BridgeStatus status;
    status.device.state = DeviceStatus::State::Connected;
    status.device.ready = true;
    status.device.info.deviceName = "Dravix Range";
    status.device.info.deviceType = "Dravix";
    return status;
}

ShotReport Shot(int32_t id, std::chrono::system_clock::time_point time, bool withClub) {
    ShotReport shot;
    shot.time = time;
    shot.hasBall = true;
    shot.ball.shotId = id;
    // The simulator's number differs from the device's id after a device restart.
    shot.shotNumber = id + 100;
    shot.ball.speed = 150.0f;
    shot.ball.launchAngle = 12.0f;
    shot.ball.carry = 180.0f;
    shot.hasClub = withClub;
    shot.club.speed = 161.0f;
    shot.club.hitLocX = 4.0f;
    return shot;
}

BridgeStatus WithShot(BridgeStatus status, const ShotReport& shot) {
    status.hasShot = true;
    status.lastShot = shot;
    return status;
}

struct EndpointFixture {
    EndpointFixture() : endpoint(Options()) { started = endpoint.Start(); }
    test::LogCapture log;
    FrpEndpoint endpoint;
    bool started = false;
};

// The bridge's calls in the order it makes them: every device shot is one
// lifecycle with one id, in order, exactly once, whatever status repeats it;
// a ball whose club never comes is finished when the next ball completes it.
TEST(FrpEndpointTest, EachShotIsOneLifecycleInOrder) {
    EndpointFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient client(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));

    const auto t0 = std::chrono::system_clock::now();
    const ShotReport first = Shot(7, t0, false);
    const ShotReport firstDone = Shot(7, t0, true);
    const ShotReport second = Shot(8, t0 + 5s, false);
    f.endpoint.OnStatusChanged(Ready());
    f.endpoint.OnStatusChanged(WithShot(Ready(), first));
    f.endpoint.OnStatusChanged(WithShot(Ready(), first));  // a count changed, say
    f.endpoint.OnShotComplete(firstDone);
    f.endpoint.OnStatusChanged(WithShot(Ready(), firstDone));
    f.endpoint.OnStatusChanged(WithShot(Ready(), second));
    f.endpoint.OnShotComplete(second);  // the bridge stops: no club came
    f.endpoint.OnStatusChanged(WithShot(Ready(), second));

    ASSERT_TRUE(WaitForKinds(client, 12));
    const auto messages = Messages(client);
    EXPECT_EQ(Kinds(messages),
              (std::vector<std::string>{"bus.actor", "bus.actor", "shot.trigger", "shot.launch",
                                        "shot.flight", "shot.club", "shot.impact", "shot.finished",
                                        "shot.trigger", "shot.launch", "shot.flight",
                                        "shot.finished"}))
        << client.Texts().size();
    // Nothing more: the repeated statuses started nothing.
    const std::string marker = R"({"kind":"x.test.marker"})";
    WsTestClient other(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(other, 1));
    other.Send(marker);
    ASSERT_TRUE(WaitForKinds(client, 13));
    EXPECT_EQ(client.Texts().back(), marker);
    const json firstKey = messages[2]["key"];
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(messages[i]["key"], firstKey) << i;
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(messages[i]["key"]["shot_number"], 108) << i;
        EXPECT_NE(messages[i]["key"]["shot_id"], firstKey["shot_id"]) << i;
    }
    EXPECT_EQ(firstKey["shot_number"], 107);
    for (const json& m : messages) EXPECT_EQ(m["from"], f.endpoint.ActorId());
    EXPECT_EQ(messages[1]["blockers"], json::array());
    EXPECT_EQ(messages[1]["name"], "Dravix Range");
}

// The window's sample shot is not measured: nothing of it reaches the bus.
// The readiness comes first, so that the test shot is no shot from before
// the start (which stays off the bus in any case).
TEST(FrpEndpointTest, TestShotsStayOffTheBus) {
    EndpointFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient client(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));
    f.endpoint.OnStatusChanged(Ready());
    ShotReport test = Shot(9, std::chrono::system_clock::now(), true);
    test.test = true;
    f.endpoint.OnStatusChanged(WithShot(Ready(), test));
    f.endpoint.OnShotComplete(test);
    // A club alone (no ball) is still a device shot.
    ShotReport clubOnly = Shot(0, std::chrono::system_clock::now(), true);
    clubOnly.hasBall = false;
    f.endpoint.OnShotComplete(clubOnly);
    ASSERT_TRUE(WaitForKinds(client, 6));
    EXPECT_EQ(Kinds(Messages(client)),
              (std::vector<std::string>{"bus.actor", "bus.actor", "shot.trigger", "shot.club",
                                        "shot.impact", "shot.finished"}));
}

// Turned on while the bridge runs: the shot the bridge already holds, open
// or done, is not sent; the next one is.
TEST(FrpEndpointTest, ShotsFromBeforeTheStartStayOff) {
    EndpointFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient client(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));
    const auto t0 = std::chrono::system_clock::now();
    f.endpoint.OnStatusChanged(WithShot(Ready(), Shot(3, t0, false)));
    f.endpoint.OnShotComplete(Shot(3, t0, true));
    f.endpoint.OnStatusChanged(WithShot(Ready(), Shot(4, t0 + 1s, false)));
    f.endpoint.OnShotComplete(Shot(4, t0 + 1s, true));
    ASSERT_TRUE(WaitForKinds(client, 8));
    const auto messages = Messages(client);
    EXPECT_EQ(Kinds(messages),
              (std::vector<std::string>{"bus.actor", "bus.actor", "shot.trigger", "shot.launch",
                                        "shot.flight", "shot.club", "shot.impact",
                                        "shot.finished"}));
    EXPECT_EQ(messages[2]["key"]["shot_number"], 104);
}

constexpr const char* kMarker = R"({"kind":"x.test.marker"})";

// An endpoint with two clients on its bus, both greeted, and the device ready.
struct ReadyBus {
    explicit ReadyBus(const FrpEndpointOptions& options) : endpoint(options) {
        if (!endpoint.Start()) return;
        client = std::make_unique<WsTestClient>(endpoint.Port());
        other = std::make_unique<WsTestClient>(endpoint.Port());
        if (!WaitForKinds(*client, 1) || !WaitForKinds(*other, 1)) return;
        endpoint.OnStatusChanged(Ready());
        ready = WaitForKinds(*client, 2);
    }
    FrpEndpoint endpoint;
    std::unique_ptr<WsTestClient> client;
    std::unique_ptr<WsTestClient> other;
    bool ready = false;
};

// A ball the simulator's sender holds for its club reaches the bus only once
// the simulator has it: nothing of the shot goes out while it is held (the
// marker from another client comes first), and a status saying it went out
// starts it.
TEST(FrpEndpointTest, AHeldBallWaitsForTheSimulator) {
    FrpEndpointOptions options = Options();
    options.heldBallWait = 1h;
    ReadyBus bus(options);
    ASSERT_TRUE(bus.ready);
    FrpEndpoint& endpoint = bus.endpoint;
    WsTestClient& client = *bus.client;

    const ShotReport held = Shot(5, std::chrono::system_clock::now(), false);
    ASSERT_EQ(held.delivery, ShotReport::Delivery::Pending);
    endpoint.OnStatusChanged(WithShot(Ready(), held));
    bus.other->Send(kMarker);
    ASSERT_TRUE(WaitForKinds(client, 3));
    EXPECT_EQ(client.Texts()[2], kMarker);

    ShotReport sent = held;
    sent.delivery = ShotReport::Delivery::Written;
    endpoint.OnStatusChanged(WithShot(Ready(), sent));
    ASSERT_TRUE(WaitForKinds(client, 6));
    EXPECT_EQ(Kinds(Messages(client)),
              (std::vector<std::string>{"bus.actor", "bus.actor", "x.test.marker", "shot.trigger",
                                        "shot.launch", "shot.flight"}));
    endpoint.Stop();
}

// A shot's messages wait for the settle (a marker from another client
// overtakes them); the stop sends them before its goodbye.
TEST(FrpEndpointTest, AShotWaitsForTheSettleAndTheStopSendsIt) {
    FrpEndpointOptions options = Options();
    options.shotSettle = 1h;
    ReadyBus bus(options);
    ASSERT_TRUE(bus.ready);
    FrpEndpoint& endpoint = bus.endpoint;
    WsTestClient& client = *bus.client;

    ShotReport shot = Shot(5, std::chrono::system_clock::now(), true);
    shot.delivery = ShotReport::Delivery::Accepted;
    endpoint.OnStatusChanged(WithShot(Ready(), shot));
    endpoint.OnShotComplete(shot);
    bus.other->Send(kMarker);
    ASSERT_TRUE(WaitForKinds(client, 3));
    endpoint.Stop();
    ASSERT_TRUE(client.WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
    const auto messages = Messages(client);
    EXPECT_EQ(Kinds(messages),
              (std::vector<std::string>{"bus.actor", "bus.actor", "x.test.marker", "shot.trigger",
                                        "shot.launch", "shot.flight", "shot.club", "shot.impact",
                                        "shot.finished", "bus.actor"}));
    EXPECT_TRUE(messages.back().value("removed", false));
}

// A held ball whose club never comes (and that no later status mentions)
// starts on the bus after the wait; a second ball held before the first
// started goes out after it, each with its own id.
TEST(FrpEndpointTest, AHeldBallStartsAfterTheWait) {
    FrpEndpointOptions options = Options();
    options.heldBallWait = 20ms;
    FrpEndpoint endpoint(options);
    ASSERT_TRUE(endpoint.Start());
    WsTestClient client(endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));

    const auto t0 = std::chrono::system_clock::now();
    endpoint.OnStatusChanged(Ready());
    endpoint.OnStatusChanged(WithShot(Ready(), Shot(5, t0, false)));
    ASSERT_TRUE(WaitForKinds(client, 5));
    EXPECT_EQ(Kinds(Messages(client)),
              (std::vector<std::string>{"bus.actor", "bus.actor", "shot.trigger", "shot.launch",
                                        "shot.flight"}));

    // Two balls in a row, the first not yet started when the second comes.
    options.heldBallWait = 1h;
    FrpEndpoint slow(options);
    ASSERT_TRUE(slow.Start());
    WsTestClient watcher(slow.Port());
    ASSERT_TRUE(WaitForKinds(watcher, 1));
    slow.OnStatusChanged(WithShot(Ready(), Shot(1, t0 - 1s, true)));  // from before: stays off
    slow.OnStatusChanged(WithShot(Ready(), Shot(6, t0, false)));
    slow.OnStatusChanged(WithShot(Ready(), Shot(7, t0 + 1s, false)));
    slow.OnShotComplete(Shot(7, t0 + 1s, true));
    ASSERT_TRUE(WaitForKinds(watcher, 12));
    const auto messages = Messages(watcher);
    EXPECT_EQ(Kinds(messages),
              (std::vector<std::string>{"bus.actor", "bus.actor", "shot.trigger", "shot.launch",
                                        "shot.flight", "shot.finished", "shot.trigger",
                                        "shot.launch", "shot.flight", "shot.club", "shot.impact",
                                        "shot.finished"}));
    EXPECT_EQ(messages[2]["key"]["shot_number"], 106);
    EXPECT_EQ(messages[5]["key"], messages[2]["key"]);
    EXPECT_EQ(messages[6]["key"]["shot_number"], 107);
    EXPECT_EQ(messages[11]["key"], messages[6]["key"]);
    slow.Stop();
    endpoint.Stop();
}

// bus.sync is answered with the actor; golfer.turn becomes the hints; the
// stop says goodbye.
TEST(FrpEndpointTest, AnswersSyncReadsTheTurnAndSaysGoodbye) {
    EndpointFixture f;
    ASSERT_TRUE(f.started);
    std::atomic<int> changes{0};
    f.endpoint.SetChangeHandler([&] { ++changes; });
    WsTestClient client(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));
    EXPECT_FALSE(f.endpoint.Hints());

    client.Send(R"({"kind":"bus.sync","from":"e4a7136b9f02cd58"})");
    ASSERT_TRUE(WaitForKinds(client, 2));
    EXPECT_EQ(client.Texts()[1], client.Texts()[0]);

    client.Send(R"({"kind":"golfer.turn","from":"c19e04b7a2d5f318","golfer":"backnine.local-3",)"
                R"("club":"7I","handedness":"lh","mode":"full"})");
    ASSERT_TRUE(test::PollUntil([&] { return f.endpoint.Hints().has_value(); }, kWait));
    EXPECT_EQ(f.endpoint.Hints()->club, "7I");
    EXPECT_EQ(f.endpoint.Hints()->handedness, "lh");
    EXPECT_GE(changes.load(), 1);
    // A turn without a club is no club: the old one does not linger.
    client.Send(R"({"kind":"golfer.turn","from":"c19e04b7a2d5f318","golfer":null,"club":null,)"
                R"("handedness":"rh","mode":"putting"})");
    ASSERT_TRUE(test::PollUntil([&] { return f.endpoint.Hints()->handedness == "rh"; }, kWait));
    EXPECT_EQ(f.endpoint.Hints()->club, "");
    // A club the protocol does not know, or a hand, is no hint.
    client.Send(R"({"kind":"golfer.turn","from":"c19e04b7a2d5f318","golfer":null,"club":"10I",)"
                R"("handedness":"both","mode":"full"})");
    client.Send(R"({"kind":"golfer.turn","from":"c19e04b7a2d5f318","golfer":null,"club":"3W",)"
                R"("handedness":"both","mode":"full"})");
    ASSERT_TRUE(test::PollUntil([&] { return f.endpoint.Hints()->club == "3W"; }, kWait));
    EXPECT_EQ(f.endpoint.Hints()->handedness, "");
    EXPECT_EQ(f.endpoint.Clients(), 1);

    f.endpoint.Stop();
    ASSERT_TRUE(client.WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
    const auto texts = client.Texts();
    EXPECT_EQ(texts.back(),
              R"({"kind":"bus.actor","from":")" + f.endpoint.ActorId() + R"(","removed":true})");
}

TEST(FrpEndpointTest, HeartbeatRepeatsTheActor) {
    FrpEndpointOptions options = Options();
    options.heartbeat = 20ms;
    FrpEndpoint endpoint(options);
    ASSERT_TRUE(endpoint.Start());
    WsTestClient client(endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 4));
    const auto texts = client.Texts();
    for (const std::string& text : texts) EXPECT_EQ(text, texts[0]);
}

// The id is made once and then kept; a damaged file is replaced.
TEST(FrpEndpointTest, ActorIdIsKeptAcrossRuns) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/state/sevrin/frp-actor-id";
    const std::string id = FrpEndpoint::LoadOrCreateActorId(path);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(FrpEndpoint::LoadOrCreateActorId(path), id);

    std::ofstream(path, std::ios::trunc) << "not an id\n";
    const std::string fresh = FrpEndpoint::LoadOrCreateActorId(path);
    EXPECT_NE(fresh, id);
    EXPECT_EQ(FrpEndpoint::LoadOrCreateActorId(path), fresh);

    // A file that cannot be written: one line, and the run goes on with an id.
    test::LogCapture log;
    const std::string blocked = folder.Path() + "/state/sevrin/frp-actor-id/inside";
    EXPECT_EQ(FrpEndpoint::LoadOrCreateActorId(blocked).size(), 16u);
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_TRUE(log.Err()[0].rfind("FRP actor id file " + blocked + ": ", 0) == 0) << log.Err()[0];
}

TEST(FrpEndpointTest, StartSaysWhereOrWhyNot) {
    {
        test::LogCapture log;
        FrpEndpoint endpoint(Options());
        ASSERT_TRUE(endpoint.Start());
        EXPECT_EQ(log.Out(), std::vector<std::string>{"FRP: sharing readiness and shots on ws://127.0.0.1:" +
                                                       std::to_string(endpoint.Port()) + "/frp"});
        EXPECT_TRUE(log.Err().empty());

        FrpEndpointOptions same = Options();
        same.hub.port = endpoint.Port();
        same.portTries = 1;
        FrpEndpoint second(same);
        EXPECT_FALSE(second.Start());
        ASSERT_EQ(log.Err().size(), 1u);
        EXPECT_TRUE(log.Err()[0].rfind("FRP: cannot listen on 127.0.0.1:" +
                                           std::to_string(endpoint.Port()) + " (",
                                       0) == 0)
            << log.Err()[0];
    }
    // Beyond loopback the start adds this line (no test listens there).
    EXPECT_EQ(FrpEndpoint::OpenNetworkLine("192.168.1.20:5880"),
              "FRP on 192.168.1.20:5880 has no authentication: anyone on that network can read "
              "the shots and send to the bus");
}


// bus.sync is answered to the asker alone, and at most once a short while:
// a flood of them makes no flood of actors, for it or anyone else.
TEST(FrpEndpointTest, SyncIsAnsweredToTheAskerAtMostOnceAWhile) {
    FrpEndpointOptions options = Options();
    options.hub.answerInterval = 1h;
    FrpEndpoint endpoint(options);
    ASSERT_TRUE(endpoint.Start());
    WsTestClient asker(endpoint.Port()), other(endpoint.Port());
    ASSERT_TRUE(WaitForKinds(asker, 1) && WaitForKinds(other, 1));
    const std::string sync = R"({"kind":"bus.sync","from":"e4a7136b9f02cd58"})";
    for (int i = 0; i < 50; ++i) asker.Send(sync);
    ASSERT_TRUE(WaitForKinds(other, 51));
    asker.Send(kMarker);
    ASSERT_TRUE(other.WaitMessageWith("x.test.marker"));
    // The other client has every sync (they are the bus's), and no extra actor.
    EXPECT_EQ(Kinds(Messages(other)).front(), "bus.actor");
    const std::vector<std::string> texts = other.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), sync), 50);
    const auto kinds = Kinds(Messages(other));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "bus.actor"), 1);
    // The asker: its greeting and one answer.
    const std::string marker = R"({"kind":"x.test.marker2"})";
    other.Send(marker);
    ASSERT_TRUE(asker.WaitMessageWith("x.test.marker2"));
    EXPECT_EQ(Kinds(Messages(asker)),
              (std::vector<std::string>{"bus.actor", "bus.actor", "x.test.marker2"}));
    endpoint.Stop();
}

// A shot the simulator refused, or that never reached it, is a warning on
// the bus with its number; a delivered one is not.
TEST(FrpEndpointTest, AShotThatDidNotReachTheSimulatorRaisesAnAlert) {
    EndpointFixture f;
    ASSERT_TRUE(f.started);
    WsTestClient client(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(client, 1));
    f.endpoint.OnStatusChanged(Ready());
    const auto t0 = std::chrono::system_clock::now();
    struct Case {
        ShotReport::Delivery delivery;
        bool connected;
        std::string message;  // empty: no alert
    };
    const Case cases[] = {
        {ShotReport::Delivery::Accepted, true, ""},
        {ShotReport::Delivery::Written, true, ""},
        {ShotReport::Delivery::Refused, true, "Shot 102 was refused by GSPro"},
        {ShotReport::Delivery::NotSent, false, "Shot 103 not delivered: GSPro is not connected"},
        {ShotReport::Delivery::NotSent, true, "Shot 104 not delivered: sending it to GSPro failed"},
    };
    std::vector<std::string> expected;
    int id = 0;
    for (const Case& c : cases) {
        ShotReport shot = Shot(id, t0 + std::chrono::seconds(id), true);
        ++id;
        shot.delivery = c.delivery;
        shot.simulatorConnected = c.connected;
        f.endpoint.OnShotComplete(shot);
        if (!c.message.empty()) expected.push_back(c.message);
    }
    ShotReport test = Shot(50, t0 + 50s, true);
    test.test = true;
    test.delivery = ShotReport::Delivery::NotSent;
    f.endpoint.OnShotComplete(test);
    WsTestClient other(f.endpoint.Port());
    ASSERT_TRUE(WaitForKinds(other, 1));
    other.Send(kMarker);
    ASSERT_TRUE(client.WaitMessageWith("x.test.marker"));
    std::vector<std::string> alerts;
    for (const json& m : Messages(client)) {
        if (m["kind"] != "bus.alert") continue;
        EXPECT_EQ(m["severity"], "warn");
        EXPECT_EQ(m["from"], f.endpoint.ActorId());
        alerts.push_back(m["message"].get<std::string>());
    }
    EXPECT_EQ(alerts, expected);
}

// Another FRP program holding the port: the next free one, and one line
// saying which; with every port tried taken, one line and no sharing there.
TEST(FrpEndpointTest, APortInUseGivesTheNextFreeOne) {
    test::LogCapture log;
    FrpEndpointOptions first = Options();
    FrpEndpoint holder(first);
    ASSERT_TRUE(holder.Start());
    FrpEndpointOptions same = Options();
    same.hub.port = holder.Port();
    same.portTries = 20;
    FrpEndpoint second(same);
    ASSERT_TRUE(second.Start());
    EXPECT_NE(second.Port(), holder.Port());
    EXPECT_GT(second.Port(), holder.Port());
    const std::vector<std::string> err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0], "FRP: port " + std::to_string(holder.Port()) +
                          " on 127.0.0.1 is in use (another FRP program?); took " +
                          std::to_string(second.Port()) + " instead");
    WsTestClient client(second.Port());
    EXPECT_TRUE(WaitForKinds(client, 1));
    second.Stop();
    holder.Stop();
}

}  // namespace
}  // namespace sevrin
