/*
 * Checks the text ModeSendProTee builds for a shot and when it sends one. The text tests call
 * FormatFixed and BuildShotMessage directly on fixed values, while the live tests drive the sender
 * over a link and compare the outcome with messages built the same way. The sender remembers the
 * last ball and sends a message for each club, so the order of the SendBallData and SendClubData
 * calls decides which ball a message carries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/SocketErrors.h"
#include "senders/LiveSender.h"
#include "senders/QuickLink.h"
#include "senders/ModeSendProTee.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ModeSendProTeeOptions OptionsFor(uint16_t port) {
    ModeSendProTeeOptions options;
    options.link = test::QuickLink(port);
    return options;
}

BallData ExampleBall() {
    BallData b;
    b.shotId = 7;
    b.speed = 100.5f;
    b.azimuth = 1.25f;
    b.launchAngle = 12.5f;
    b.backSpin = 2999.9f;
    b.sideSpin = -250.7f;
    b.totalSpin = 3100.0f;
    b.carry = 150.0f;
    return b;
}

ClubData ExampleClub() {
    ClubData c;
    c.speed = 161.0f;
    c.faceToTarget = 1.5f;
    c.wavePath = -2.25f;
    c.loft = 20.0f;
    return c;
}

// Traces ExampleBall and ExampleClub through the message: the face angle 1.5 changes sign, the
// path -2.25 keeps its own, and the spins lose their fraction toward zero, so 2999.9 gives 2999
// and -250.7 gives -250. Loft, total spin and carry do not appear.
const std::string kExample =
    R"({"protocol":"PROTEE","info":{"device":"EXT","units":"MPH"},"data":{"counter":"7","shotnumber":"7","clubspeed":"100.000000","clubface":"-1.500000","clubpath":"-2.250000","sweetspot":"0","ballspeed":"100.500000","ballpath":"1.250000","launchangle":"12.500000","backspin":"2999","sidespin":"-250","drag":"1.0"}})";

TEST(ModeSendProTeeTest, FormatFixedIsPrintfF) {
    struct Case {
        float value;
        std::string text;
    };
    // Floats near 3.0e10 are 2048 apart, so that value is really 30000001024, and it is printed in
    // full without an exponent. Negative zero keeps its sign.
    const Case cases[] = {
        {100.0f, "100.000000"}, {-1.5f, "-1.500000"}, {-0.0f, "-0.000000"},
        {0.0f, "0.000000"},     {12.3f, "12.300000"}, {3.0e10f, "30000001024.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModeSendProTee::FormatFixed(c.value), c.text);
}

TEST(ModeSendProTeeTest, ShotMessageTexts) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendProTee sender(OptionsFor(closed.Port()));
    EXPECT_EQ(sender.BuildShotMessage(ExampleBall(), ExampleClub()), kExample);

    struct Case {
        const char* name;
        BallData ball;
        ClubData club;
        std::string key;
        std::string value;
    };
    BallData nanBack = ExampleBall();
    nanBack.backSpin = kNaN;
    BallData hugeSide = ExampleBall();
    // Far below what an int can hold. The expected text is the smallest 32-bit int, where a plain
    // conversion in C++ would be undefined.
    hugeSide.sideSpin = -1.0e12f;
    ClubData nanSpeed = ExampleClub();
    nanSpeed.speed = kNaN;
    ClubData squareFace = ExampleClub();
    // Changing the sign of 0.0 gives negative zero, hence the expected "-0.000000".
    squareFace.faceToTarget = 0.0f;
    const Case cases[] = {
        {"NaN back spin", nanBack, ExampleClub(), "backspin", "0"},
        {"side spin out of range", hugeSide, ExampleClub(), "sidespin", "-2147483648"},
        {"NaN club speed", ExampleBall(), nanSpeed, "clubspeed", "0.000000"},
        {"square face", ExampleBall(), squareFace, "clubface", "-0.000000"},
    };
    for (const Case& c : cases) {
        const std::string text = sender.BuildShotMessage(c.ball, c.club);
        // The closing quote is part of the search, so an expected 0 cannot match the start of a
        // longer value such as 0.5.
        EXPECT_NE(text.find("\"" + c.key + "\":\"" + c.value + "\""), std::string::npos)
            << c.name << ": " << text;
    }
}

using ModeSendProTeeLiveTest = test::LiveSender<ModeSendProTee>;

TEST_F(ModeSendProTeeLiveTest, OneMessagePerClubPairedWithTheLastBall) {
    ASSERT_NO_FATAL_FAILURE(Connect(OptionsFor(server.Port()), "Connected to server"));

    // A club before any ball goes with an all-zero ball.
    sender->SendClubData(ExampleClub());
    const std::string zeroBall = sender->BuildShotMessage(BallData{}, ExampleClub());
    EXPECT_NE(zeroBall.find(R"("counter":"0","shotnumber":"0")"), std::string::npos);
    EXPECT_NE(zeroBall.find(R"("ballspeed":"0.000000")"), std::string::npos);

    // These two calls and the ball alone add nothing to the bytes expected below.
    sender->SendHeartbeat();
    sender->SendReady(true);
    sender->SendBallData(ExampleBall());
    sender->SendClubData(ExampleClub());
    ClubData second = ExampleClub();
    second.speed = 0.0f;
    // No new ball came in between, so this club goes with ball 7 again: sending does not use the
    // ball up.
    sender->SendClubData(second);
    const std::string secondText = sender->BuildShotMessage(ExampleBall(), second);
    ASSERT_NO_FATAL_FAILURE(ExpectOnly(zeroBall + kExample + secondText));
    EXPECT_NE(secondText.find(R"("counter":"7","shotnumber":"7")"), std::string::npos);
    EXPECT_NE(secondText.find(R"("ballspeed":"100.500000")"), std::string::npos);
    EXPECT_EQ(log.CountOut("sendMsg = " + kExample), 1u);
}

// The listener stays unused here: the sender is pointed at a closed port.
TEST_F(ModeSendProTeeLiveTest, LogsTheShotEvenWhenNotConnected) {
    test::ClosedPort closed;
    Start(OptionsFor(closed.Port()));
    ASSERT_TRUE(log.WaitForErr(
        "Connect to server failed: " + std::to_string(test::ErrorConnectionRefused()), 10s));
    sender->SendBallData(ExampleBall());
    sender->SendClubData(ExampleClub());
    // The line is logged although the shot goes nowhere, unlike a line handed to
    // SimulatorLink::Send, which is dropped with its message.
    EXPECT_EQ(log.CountOut("sendMsg = " + kExample), 1u);
}

}  // namespace
}  // namespace sevrin
