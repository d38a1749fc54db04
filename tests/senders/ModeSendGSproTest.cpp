/*
 * Checks the JSON that ModeSendGSpro builds and how its link behaves when the simulator answers,
 * is absent, restarts, resets or stops reading. The text tests call the Build functions on a
 * sender pointed at a closed port. The live tests connect it to the fixture's server, wait on log
 * lines or received bytes, and compare whole streams, in which messages follow one another without
 * a separator. Building or sending a ball also sets the shot number used by later messages, so the
 * order of calls matters in every comparison of full texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/SocketErrors.h"
#include "platform/SocketApi.h"
#include "senders/LiveSender.h"
#include "senders/QuickLink.h"
#include "senders/ModeSendGSpro.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

BallData ExampleBall() {
    BallData b;
    b.shotId = 7;
    b.speed = 150.0f;
    b.azimuth = -1.5f;
    b.launchAngle = 12.25f;
    b.totalSpin = 3000.0f;
    b.sideSpin = -500.0f;
    b.backSpin = 2958.0f;
    b.carry = 200.0f;
    return b;
}

ClubData ExampleClub() {
    ClubData c;
    c.speed = 161.0f;
    c.faceToTarget = 2.0f;
    c.wavePath = 1.25f;
    c.attackAngle = -3.5f;
    c.lie = 0.5f;
    c.loft = 14.75f;
    c.closeRate = 1250.0f;
    return c;
}

// The carry goes from metres to yards, 200 / 0.9144 = 218.72, and the axis is the arctangent of
// -500 / 2958 in degrees, about -9.59. The odd last digits come from float rounding and are part
// of the comparison.
const std::string kExampleBall =
    R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false},"ShotNumber":7,"Units":"Yards"})";
// Club speed is turned from km/h into mph, 161 / 1.61 = 100, and the face angle changes sign. The
// shot number 7 is not in the club data: it is the one left by the last ball.
const std::string kExampleClub =
    R"({"APIversion":"1","ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"})";
const std::string kExampleShot =
    R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"})";
// Shot number 1 is what a sender uses before it has seen a ball.
const std::string kFirstHeartbeat =
    R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"IsHeartBeat":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"})";
const std::string kFirstReady =
    R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"})";

// Short periods so that reconnecting is quick; the port is the test's own.
ModeSendGSproOptions OptionsFor(uint16_t port) {
    ModeSendGSproOptions options;
    options.link = test::QuickLink(port);
    return options;
}

// Every message at once, each ball alone: what the link itself does.
ModeSendGSproOptions UnpacedFor(uint16_t port) {
    ModeSendGSproOptions options = OptionsFor(port);
    // With no window a ball is sent at once instead of waiting for its club data, so each
    // SendBallData gives one ball message.
    options.shotWindow = 0ms;
    options.pacing.answerWait = 0ms;
    options.pacing.answeredPeerWait = 0ms;
    options.pacing.gap = 0ms;
    return options;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "<" + from + " missing>";
    // Stops at the first character that is any of those in "to", not at the whole string: ",}"
    // ends a value both between two keys and at the end of an object. If none follows, the rest of
    // the text is returned.
    const std::size_t end = text.find_first_of(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

TEST(ModeSendGSproTest, ExampleTextsByteForByte) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendGSpro sender(OptionsFor(closed.Port()));
    // Heartbeat and ready come before the ball, because BuildBallMessage moves the shot number
    // from 1 to 7 for everything built after it.
    EXPECT_EQ(sender.BuildHeartbeatMessage(), kFirstHeartbeat);
    EXPECT_EQ(sender.BuildReadyMessage(true), kFirstReady);
    EXPECT_EQ(sender.BuildBallMessage(ExampleBall()), kExampleBall);
    EXPECT_EQ(sender.BuildClubMessage(ExampleClub()), kExampleClub);
    EXPECT_EQ(sender.BuildShotMessage(ExampleBall(), ExampleClub()), kExampleShot);
}

TEST(ModeSendGSproTest, ShotNumberComesFromTheLastBall) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendGSpro sender(OptionsFor(closed.Port()));
    EXPECT_NE(sender.BuildClubMessage(ClubData{}).find(R"("ShotNumber":1,)"), std::string::npos);
    EXPECT_NE(sender.BuildReadyMessage(false).find(
                  R"("LaunchMonitorBallDetected":false,"LaunchMonitorIsReady":true},"ShotNumber":1,)"),
              std::string::npos);
    // From here on all messages carry 12, though just the ball was given it. BuildBallMessage
    // changes the sender, so calling it to look at a text has a side effect.
    BallData ball;
    ball.shotId = 12;
    EXPECT_NE(sender.BuildBallMessage(ball).find(R"("ShotNumber":12,)"), std::string::npos);
    EXPECT_NE(sender.BuildClubMessage(ClubData{}).find(R"("ShotNumber":12,)"), std::string::npos);
    EXPECT_NE(sender.BuildHeartbeatMessage().find(R"("ShotNumber":12,)"), std::string::npos);
}

TEST(ModeSendGSproTest, BallValueEdges) {
    LogCapture log;
    struct Case {
        const char* name;
        BallData ball;
        std::string key;
        std::string value;
    };
    BallData nanSide = ExampleBall();
    nanSide.sideSpin = kNaN;
    BallData noCarry = ExampleBall();
    noCarry.carry = 0.0f;
    BallData hundredYards = ExampleBall();
    hundredYards.carry = 91.44f;
    BallData nanSpeed = ExampleBall();
    nanSpeed.speed = kNaN;
    // A NaN that is sent as it is becomes null, while the axis calculated from a NaN side spin
    // becomes 0.0. 91.44 m is exactly 100 yards, so the conversion shows without rounding.
    const Case cases[] = {
        {"NaN side spin: no axis", nanSide, "\"SpinAxis\":", "0.0"},
        {"NaN side spin is written null", nanSide, "\"SideSpin\":", "null"},
        {"no carry", noCarry, "\"CarryDistance\":", "0.0"},
        {"91.44 m", hundredYards, "\"CarryDistance\":", "100.0"},
        {"NaN speed is written null", nanSpeed, "\"Speed\":", "null"},
    };
    test::ClosedPort closed;
    for (const Case& c : cases) {
        ModeSendGSpro sender(OptionsFor(closed.Port()));
        const std::string text = sender.BuildBallMessage(c.ball);
        EXPECT_EQ(Between(text, c.key, ",}"), c.value) << c.name << ": " << text;
    }
}

TEST(ModeSendGSproTest, ClubValueEdges) {
    LogCapture log;
    struct Case {
        const char* name;
        ClubData club;
        std::string key;
        std::string value;
    };
    ClubData nanLoft = ExampleClub();
    nanLoft.loft = kNaN;
    ClubData nanSpeed = ExampleClub();
    nanSpeed.speed = kNaN;
    ClubData nanFace = ExampleClub();
    nanFace.faceToTarget = kNaN;
    // These four fields have no place in the message. The last check of this test compares the
    // whole text with kExampleClub, so a value leaking in under any key would be noticed.
    ClubData unused = ExampleClub();
    unused.smash = 1.5f;
    unused.faceToPath = 3.0f;
    unused.hitLocX = 4.0f;
    unused.hitLocY = 5.0f;
    // Club values that are NaN are sent as 0.0, where the ball message would have null. For the
    // face angle that also means no minus sign in front of the zero.
    const Case cases[] = {
        {"face to target reversed", ExampleClub(), "\"FaceToTarget\":", "-2.0"},
        {"NaN loft", nanLoft, "\"Loft\":", "0.0"},
        {"NaN speed", nanSpeed, "\"Speed\":", "0.0"},
        {"NaN face", nanFace, "\"FaceToTarget\":", "0.0"},
        {"impact is never sent", unused, "\"HorizontalFaceImpact\":", "0.0"},
        {"impact is never sent", unused, "\"VerticalFaceImpact\":", "0.0"},
    };
    test::ClosedPort closed;
    for (const Case& c : cases) {
        ModeSendGSpro sender(OptionsFor(closed.Port()));
        sender.BuildBallMessage(ExampleBall());
        const std::string text = sender.BuildClubMessage(c.club);
        EXPECT_EQ(Between(text, c.key, ",}"), c.value) << c.name << ": " << text;
    }
    ModeSendGSpro sender(OptionsFor(closed.Port()));
    // Needed for the comparison below: without a ball first, the club text would carry shot number
    // 1 and not 7.
    sender.BuildBallMessage(ExampleBall());
    EXPECT_EQ(sender.BuildClubMessage(unused), kExampleClub);
}

class GSproLiveTest : public test::LiveSender<ModeSendGSpro> {
protected:
    void ConnectSender() { ConnectSender(OptionsFor(server.Port())); }
    void ConnectSender(const ModeSendGSproOptions& options) {
        // The text stops at the colon because the port differs from run to run.
        Connect(options, "Connected to server 127.0.0.1:");
    }
};

TEST_F(GSproLiveTest, MessagesGoOutBackToBackWithNothingBetween) {
    // Uses the default shot window, under which the ball waits for its club data. With UnpacedFor
    // it would go out alone and the club would follow as a message of its own.
    ConnectSender();
    sender->SendHeartbeat();
    sender->SendReady(true);
    sender->SendBallData(ExampleBall());
    sender->SendClubData(ExampleClub());
    // The club came at once: one shot message with both.
    ExpectOnly(kFirstHeartbeat + kFirstReady + kExampleShot);
}

TEST_F(GSproLiveTest, WhatGSproSaysIsReadAndKept) {
    ConnectSender();
    // One write holds a JSON message and a plain text line, separated by CR LF; both have to be
    // recognised. The log line of the second is waited for, so the first can then be checked
    // without waiting.
    ASSERT_TRUE(server.SendToClient(
        R"({"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"RH","Club":"W3"}})"
        "\r\nGSPro ready\r\n"));
    ASSERT_TRUE(log.WaitForOut("GSPro: ready for shots", 10s));
    EXPECT_EQ(log.CountOut("GSPro: player RH, club W3"), 1u);
    const GSproState state = sender->Replies();
    EXPECT_EQ(state.club, "W3");
    EXPECT_TRUE(state.roundReady);
    // Reading them sends nothing back.
    EXPECT_EQ(server.Connections(), std::vector<std::string>{""});
}

TEST_F(GSproLiveTest, DropsMessagesSilentlyWhileNoSimulatorListens) {
    // Read before the stop, since the sender is given this port once and the server has to come
    // back on it.
    const uint16_t port = server.Port();
    server.Stop();
    Start(OptionsFor(port));
    ASSERT_TRUE(log.WaitForErr(
        "Connect to server failed: " + std::to_string(test::ErrorConnectionRefused()), 10s));
    // Drops the first failure, so that the loop below sees just what was logged around the two
    // sends. Entries from the error log carry the prefix "E: ".
    log.Clear();
    sender->SendBallData(ExampleBall());
    sender->SendHeartbeat();
    // Nothing but the connect loop's own failures.
    for (const std::string& line : log.All()) {
        EXPECT_EQ(line,
                  "E: Connect to server failed: " + std::to_string(test::ErrorConnectionRefused()));
    }
    // A listener appearing later gets only what is sent after it connected.
    server.Start();
    ASSERT_TRUE(log.WaitForOut("Connected to server 127.0.0.1:", 10s));
    // The expected club text has shot number 7, which comes from the ball dropped above: a ball
    // that is never sent still sets the number. The ball itself is not caught up on, so the
    // message holds club data alone.
    sender->SendClubData(ExampleClub());
    ASSERT_TRUE(server.WaitForBytes(kExampleClub.size()));
    EXPECT_EQ(server.AllReceived(), kExampleClub);
}

TEST_F(GSproLiveTest, ReconnectsAfterTheSimulatorRestarts) {
    ConnectSender();
    sender->SendHeartbeat();
    ASSERT_TRUE(server.WaitForBytes(kFirstHeartbeat.size()));
    server.Stop();
    ASSERT_TRUE(log.WaitForOut("Server disconnected.", 10s));
    server.Start();
    ASSERT_TRUE(server.WaitForConnections(2));
    // The server may count the second connection before the sender has noticed it, and what is
    // sent in between would be dropped. Waiting for the text alone would match the line of the
    // first connection, so the lines are counted.
    ASSERT_TRUE(log.WaitUntil(
        [](const std::vector<std::string>& out, const std::vector<std::string>&) {
            return std::count_if(out.begin(), out.end(), [](const std::string& l) {
                       return l.rfind("Connected to server", 0) == 0;
                   }) == 2;
        },
        10s));
    sender->SendReady(true);
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == kFirstReady; }));
}

TEST_F(GSproLiveTest, ABurstArrivesIntactAndInOrder) {
    // The pacing is off, so that the size of the burst and not the waiting time puts the link
    // under load.
    ConnectSender(UnpacedFor(server.Port()));
    std::string expected;
    BallData ball = ExampleBall();
    // Over a megabyte of shots, every one different.
    for (int i = 0; expected.size() < 1024 * 1024; ++i) {
        ball.shotId = i;
        ball.speed = 100.0f + static_cast<float>(i % 97);
        ModeSendGSpro* s = sender.get();
        s->SendBallData(ball);
        // Built from the same ball after sending it, so the shot number it sets is the one already
        // in use.
        expected += s->BuildBallMessage(ball);
    }
    ASSERT_TRUE(server.WaitForBytes(expected.size(), 60s));
    const std::vector<std::string> connections = server.Connections();
    ASSERT_EQ(connections.size(), 1u);
    // A plain EXPECT_EQ would print both texts on failure, more than a megabyte each; the two
    // sizes say enough.
    EXPECT_TRUE(connections[0] == expected)
        << "received " << connections[0].size() << " of " << expected.size() << " bytes";
}

TEST_F(GSproLiveTest, SurvivesTheSimulatorVanishingMidStream) {
    ConnectSender(UnpacedFor(server.Port()));
    std::atomic<bool> sending{true};
    // Shots keep coming while the simulator resets the connection.
    auto shots = std::async(std::launch::async, [&] {
        BallData ball = ExampleBall();
        while (sending) sender->SendBallData(ball);
    });
    // Waits until data is flowing, so that the reset hits a stream in use and not an idle link.
    ASSERT_TRUE(server.WaitForBytes(64 * 1024));
    // A reset leads to "Disconnected from server.", while the ordinary stop in the restart test
    // gives "Server disconnected.".
    server.Stop(true);
    ASSERT_TRUE(log.WaitForOut("Disconnected from server.", 10s));
    server.Start();
    ASSERT_TRUE(server.WaitUntil([](const std::vector<std::string>& c) {
        return c.size() == 2 && c[1].size() >= 64 * 1024;
    }));
    // Must come before get(), which returns only when the loop has ended.
    sending = false;
    shots.get();
    // The new connection starts with a whole message.
    EXPECT_EQ(server.Connections()[1].rfind(R"({"APIversion":"1","BallData":)", 0), 0u);
}

// A simulator that accepts but never reads: sends block once the socket
// buffers are full, and Stop must still wake them.
TEST(ModeSendGSproStallTest, StopWakesASendBlockedOnASimulatorThatStoppedReading) {
    // A connection is completed by the system as soon as the socket listens, even if nobody
    // accepts it. The sender therefore reports itself connected, while nothing ever empties the
    // buffers it fills.
    platform::SocketHandle listening = platform::OpenTcpSocket();
    ASSERT_NE(listening, platform::kInvalidSocket);
    platform::Endpoint4 at;
    ASSERT_TRUE(platform::ParseIPv4Literal("127.0.0.1", at.address));
    ASSERT_TRUE(platform::Bind(listening, at));
    ASSERT_TRUE(platform::Listen(listening, 1));  // never accepted, never read

    test::LogCapture log;
    ModeSendGSproOptions options = UnpacedFor(platform::LocalPort(listening));
    // Only Stop may end the blocked send here, not the stall timeout.
    options.link.sendStallTimeout = std::chrono::hours(1);
    auto sender = std::make_unique<ModeSendGSpro>(options);
    ASSERT_TRUE(log.WaitForOut("Connected to server", 10s));
    BallData ball;
    ball.shotId = 3;
    std::atomic<bool> stopping{false};
    std::atomic<long> sent{0};
    auto sending = std::async(std::launch::async, [&] {
        while (!stopping.load()) {
            sender->SendBallData(ball);
            ++sent;
        }
    });
    // Blocked once the count stands still: the loopback buffers are full.
    // Slept, not waited on: only time shows that no send returns any more.
    bool blocked = false;
    // Up to 300 rounds of 200 ms, so at most about a minute. The count goes up after each send
    // that returns; two equal readings in a row mean that one has been stuck for a whole round.
    for (int i = 0; i < 300 && !blocked; ++i) {
        const long before = sent.load();
        std::this_thread::sleep_for(200ms);
        blocked = sent.load() == before;
    }
    // Set before Stop, so that the thread leaves its loop as soon as the blocked send comes back,
    // rather than going on to call a stopped sender.
    stopping.store(true);
    sender->Stop();
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);  // never, without a wake-up
    // Checked after the thread has ended. It guards the test itself: if no send ever blocked, the
    // quick finish above would prove nothing about waking one.
    EXPECT_TRUE(blocked);
    // The sender goes first, so the listening socket stays open for as long as the sender exists.
    sender.reset();
    platform::CloseSocket(listening);
}

}  // namespace
}  // namespace sevrin
