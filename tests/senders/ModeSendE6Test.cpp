/*
 * Checks how ModeSendE6 greets the simulator, answers it and passes on a shot. The split and build
 * tests need no connection. The live tests start from StartSender, which returns once the
 * handshake has arrived, then feed text in through the server and compare both the bytes sent back
 * and the log lines. Messages have no separator between them, so an expected stream is the message
 * constants simply joined together. A ping is used throughout as a probe: its pong shows that what
 * was sent before it has been read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "senders/LiveSender.h"
#include "senders/QuickLink.h"
#include "senders/ModeSendE6.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The challenge and the key together spell a FIPS 180-4 example message, so
// the expected hash is the standard's own.
const std::string kChallenge = "abcdbcde";
// The hash covers the challenge followed by the key, in that order, as SHA-256 in lowercase hex.
// Together they are 8 + 48 = 56 bytes, just long enough for the padding to need a second block.
const std::string kDeveloperKey = "cdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kExpectedHash =
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
const std::string kDeveloperId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

const std::string kHandshake = R"({"Type":"Handshake"})";
const std::string kPong = R"({"Type":"Pong"})";
const std::string kPing = R"({"Type":"SimCommand","SubType":"Ping"})";

ModeSendE6Options OptionsFor(uint16_t port) {
    ModeSendE6Options options;
    options.link = test::QuickLink(port);
    options.developerId = kDeveloperId;
    options.developerKey = kDeveloperKey;
    return options;
}

BallData ExampleBall() {
    BallData b;
    b.shotId = 4;
    b.speed = 150.0f;
    b.azimuth = -1.5f;
    b.launchAngle = 12.25f;
    b.totalSpin = 3000.0f;
    b.sideSpin = -250.0f;
    b.backSpin = 3000.0f;
    b.carry = 180.0f;
    return b;
}

// faceToPath and wavePath differ on purpose of the check: the expected club text has 2.25 and no
// 9.0, so a mix-up of the two fields would show. The loft does not appear in the text at all.
ClubData ExampleClub() {
    ClubData c;
    c.speed = 161.0f;
    c.faceToTarget = 1.5f;
    c.faceToPath = 2.25f;
    c.wavePath = 9.0f;
    c.loft = 12.0f;
    return c;
}

// SpinAxis is the arctangent of -250 / 3000 in degrees, about -4.76. The carry of the example ball
// is not part of this message.
const std::string kExampleBall =
    R"({"BallData":{"BackSpin":3000.0,"BallSpeed":150.0,"LaunchAngle":12.25,"LaunchDirection":-1.5,"SideSpin":-250.0,"SpinAxis":-4.763641357421875,"TotalSpin":3000.0},"Type":"SetBallData"})";
// 161 km/h is sent as 161 / 1.61 = 100 mph, and the face angle is sent with its sign reversed.
const std::string kExampleClub =
    R"({"ClubData":{"ClubAngleFace":-1.5,"ClubAnglePath":2.25,"ClubHeadSpeed":100.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"})";
const std::string kSendShot = R"({"Type":"SendShot"})";

TEST(ModeSendE6SplitTest, CutsAChunkIntoItsCompleteObjects) {
    struct Case {
        const char* name;
        std::string chunk;
        std::vector<std::string> objects;
    };
    // The rows are raw strings, so a backslash in them is a real byte of the input. In the row cut
    // at the front, the quote after Ping lies outside any object and must not open a string:
    // otherwise the brace that starts the next object would count as string text and nothing would
    // be found. The lone closing brace there must not upset the nesting depth either.
    const Case cases[] = {
        {"two back to back", kPing + kPing, {kPing, kPing}},
        {"text around and between", "xx" + kPing + " , " + kPong + "yy", {kPing, kPong}},
        {"nested", R"({"a":{"b":{}}})", {R"({"a":{"b":{}}})"}},
        {"braces in a string", R"({"a":"}{"}{"b":1})", {R"({"a":"}{"})", R"({"b":1})"}},
        {"escaped quote in a string", R"({"a":"x\"}"}{"b":1})", {R"({"a":"x\"}"})", R"({"b":1})"}},
        {"string ending in an escaped backslash",
         R"({"a":"x\\"}{"b":1})",
         {R"({"a":"x\\"})", R"({"b":1})"}},
        {"single quotes also make a string", R"({'}'}{"b":1})", {R"({'}'})", R"({"b":1})"}},
        {"an object open at the end is dropped", kPing + R"({"Type":"Sim)", {kPing}},
        {"the rest of an object cut before is dropped", R"(Ping"}{"b":1})", {R"({"b":1})"}},
        {"nothing", "", {}},
        {"no object", "hello", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModeSendE6::SplitJsonObjects(c.chunk), c.objects) << c.name;
    }
}

TEST(ModeSendE6BuildTest, BallAndClubTexts) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendE6 sender(OptionsFor(closed.Port()));
    EXPECT_EQ(sender.BuildBallMessage(ExampleBall()), kExampleBall);
    EXPECT_EQ(sender.BuildClubMessage(ExampleClub()), kExampleClub);

    // A NaN is written as null where the value is sent directly, but the spin axis worked out from
    // it falls back to 0.0.
    BallData nanSide = ExampleBall();
    nanSide.sideSpin = kNaN;
    nanSide.launchAngle = kNaN;
    EXPECT_EQ(
        sender.BuildBallMessage(nanSide),
        R"({"BallData":{"BackSpin":3000.0,"BallSpeed":150.0,"LaunchAngle":null,"LaunchDirection":-1.5,"SideSpin":null,"SpinAxis":0.0,"TotalSpin":3000.0},"Type":"SetBallData"})");

    struct ClubCase {
        float faceToTarget;
        float speed;
        std::string text;
    };
    // Reversing the sign of 0.0 gives -0.0, and the text shows it. A NaN face comes out as plain
    // 0.0, and a NaN speed as 0.0 as well, unlike the null of the ball message.
    const ClubCase clubs[] = {
        {0.0f, 161.0f,
         R"({"ClubData":{"ClubAngleFace":-0.0,"ClubAnglePath":2.25,"ClubHeadSpeed":100.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"})"},
        {kNaN, kNaN,
         R"({"ClubData":{"ClubAngleFace":0.0,"ClubAnglePath":2.25,"ClubHeadSpeed":0.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"})"},
    };
    for (const ClubCase& c : clubs) {
        ClubData club = ExampleClub();
        club.faceToTarget = c.faceToTarget;
        club.speed = c.speed;
        EXPECT_EQ(sender.BuildClubMessage(club), c.text);
    }
}

class E6LiveTest : public test::LiveSender<ModeSendE6> {
protected:
    // Connected once the sender has logged its greeting, which must have come
    // first and alone.
    void StartSender(ModeSendE6Options options) {
        Connect(std::move(options), "ModeSendE6 send " + kHandshake);
        ASSERT_TRUE(server.WaitForBytes(kHandshake.size()));
        ASSERT_EQ(server.Connections(), std::vector<std::string>{kHandshake});
    }
    void StartSender() { StartSender(OptionsFor(server.Port())); }
};

// The incoming handshake is logged with its challenge, while the reply is kept out of the log:
// neither the developer id, the key nor the hash may turn up in any line, although other sent
// messages are logged whole.
TEST_F(E6LiveTest, AnswersTheChallengeWithoutLoggingIt) {
    StartSender();
    const std::string handshake = R"({"Type":"Handshake","Challenge":")" + kChallenge + R"("})";
    ASSERT_TRUE(server.SendToClient(handshake));
    const std::string reply = R"({"Developer":")" + kDeveloperId + R"(","Hash":")" + kExpectedHash +
                              R"(","Type":"Challenge"})";
    ExpectLatest(kHandshake + reply);
    EXPECT_TRUE(log.WaitForOut("recv str = " + handshake, 10s));
    for (const std::string& line : log.All()) {
        EXPECT_EQ(line.find(kDeveloperId), std::string::npos) << line;
        EXPECT_EQ(line.find(kDeveloperKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kExpectedHash), std::string::npos) << line;
    }
}

TEST_F(E6LiveTest, AChallengeSplitAcrossTwoReadsIsAnswered) {
    StartSender();
    const std::string handshake = R"({"Type":"Handshake","Challenge":")" + kChallenge + R"("})";
    // The handshake has 43 bytes, so the first part is 21 bytes long and ends just after the quote
    // that opens "Challenge". The sender must therefore remember between reads that it is inside a
    // string, not just how deep the braces are.
    const std::size_t half = handshake.size() / 2;
    // A ping in the same write as the first part: its answer shows that the
    // sender has read that part before the rest is sent.
    ASSERT_TRUE(server.SendToClient(kPing + handshake.substr(0, half)));
    ExpectLatest(kHandshake + kPong);
    ASSERT_TRUE(server.SendToClient(handshake.substr(half)));
    ExpectLatest(kHandshake + kPong + R"({"Developer":")" + kDeveloperId + R"(","Hash":")" +
                 kExpectedHash + R"(","Type":"Challenge"})");
    // The two parts are logged once, as the joined object, and not read by read.
    EXPECT_EQ(log.CountOut("recv str = " + handshake), 1u);
}

TEST_F(E6LiveTest, HalfAnObjectFromALostConnectionDoesNotSpoilTheNext) {
    StartSender();
    const std::string handshake = R"({"Type":"Handshake","Challenge":")" + kChallenge + R"("})";
    // Read before the connection goes: the ping in the same write is answered.
    ASSERT_TRUE(server.SendToClient(kPing + handshake.substr(0, handshake.size() / 2)));
    ExpectLatest(kHandshake + kPong);
    server.CloseClient();
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == kHandshake; }));
    ASSERT_TRUE(server.SendToClient(handshake));
    ExpectLatest(kHandshake + R"({"Developer":")" + kDeveloperId + R"(","Hash":")" + kExpectedHash +
                 R"(","Type":"Challenge"})");
}

TEST_F(E6LiveTest, AnObjectThatNeverClosesIsDroppedWithOneLine) {
    StartSender();
    // Removes the connect and greeting lines, so that the log can be compared as a whole below.
    log.Clear();
    const std::string head = R"({"Type":"SimCommand","SubType":")";
    // The head is 32 bytes long, so the text passes the limit by that much while its string is
    // still open. The x bytes left over after the drop belong to no object and cause no second
    // line.
    const std::string endless = head + std::string(ModeSendE6::kMaxObjectBytes, 'x');
    ASSERT_TRUE(server.SendToClient(endless));
    ASSERT_TRUE(log.WaitForErr("RecvMsg dropped", 10s));
    // If the open string were still remembered, the braces of this ping would be taken for its
    // contents and no pong would follow.
    ASSERT_TRUE(server.SendToClient(kPing));
    ExpectLatest(kHandshake + kPong);
    // The line shows the first 64 bytes, quoted.
    EXPECT_EQ(
        log.Err(),
        std::vector<std::string>{
            R"(RecvMsg dropped an object still open after 65536 bytes: "{\"Type\":\"SimCommand\",)"
            R"(\"SubType\":\")" +
            std::string(64 - head.size(), 'x') + R"("...)"});
    EXPECT_EQ(log.Out(),
              (std::vector<std::string>{"recv str = " + kPing, "ModeSendE6 send " + kPong}));
}

TEST_F(E6LiveTest, ReceivedTextStaysOneBoundedLine) {
    StartSender();
    log.Clear();
    // The line break is a real one here. In the log it must appear as a backslash and an n, or the
    // second half would look like a log line of its own. A bare line break is not valid inside a
    // JSON string, hence the error line expected after it.
    const std::string withNewline = "{\"Type\":\"X\",\"s\":\"a\nrecv str = forged\"}";
    // 5034 bytes in all, of which the log shows the first 1024 and then the full size.
    const std::string large =
        R"({"Type":"Authentication","Pad":")" + std::string(5000, 'p') + R"("})";
    ASSERT_TRUE(server.SendToClient(withNewline));
    ASSERT_TRUE(server.SendToClient(large));
    ASSERT_TRUE(server.SendToClient(kPing));
    ExpectLatest(kHandshake + kPong);
    EXPECT_EQ(log.Out(), (std::vector<std::string>{
                             "recv str = {\"Type\":\"X\",\"s\":\"a\\nrecv str = forged\"}",
                             "RecvMsg prase Json error ! ",
                             "recv str = " + large.substr(0, 1024) + "... (" +
                                 std::to_string(large.size()) + " bytes)",
                             "recv str = " + kPing,
                             "ModeSendE6 send " + kPong,
                         }));
}

TEST_F(E6LiveTest, TwoPingsInOneChunkGiveTwoPongs) {
    StartSender();
    ASSERT_TRUE(server.SendToClient(kPing + kPing));
    ExpectLatest(kHandshake + kPong + kPong);
    EXPECT_EQ(log.CountOut("ModeSendE6 send " + kPong), 2u);
    EXPECT_EQ(log.CountOut("recv str = " + kPing), 2u);
}

TEST_F(E6LiveTest, BadOrForeignMessagesChangeNothing) {
    StartSender();
    struct Case {
        std::string text;
        bool errorLine;
    };
    // The flag tells two kinds of message apart. Text that does not parse, or a known field that
    // is missing or of the wrong type, gives an error line; a well-formed message of no interest
    // gives none. An object without "Type" counts as the second kind, one whose "Type" is a number
    // as the first.
    const Case cases[] = {
        {R"({"Type":"Handshake"})", true},  // no challenge: no reply
        {R"({"Type":"Handshake","Challenge":5})", true},
        {R"({"Type":"SimCommand"})", true},
        {R"({"Type":7})", true},
        {R"({not json})", true},
        {R"({"Type":"Authentication","Success":true})", false},
        {R"({"NoType":1})", false},
        {R"({"Type":"SimCommand","SubType":"Other"})", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the waits below cannot be satisfied by the pong of the
        // case before.
        log.Clear();
        ASSERT_TRUE(server.SendToClient(c.text));
        ASSERT_TRUE(log.WaitForOut("recv str = " + c.text, 10s)) << c.text;
        // A ping after it proves the message was handled and the link is up.
        ASSERT_TRUE(server.SendToClient(kPing));
        ASSERT_TRUE(log.WaitForOut("ModeSendE6 send " + kPong, 10s)) << c.text;
        std::vector<std::string> expected{"recv str = " + c.text};
        // This line goes to normal output and not to the error log, so it stands in the list
        // without a prefix, between the received text and the ping.
        if (c.errorLine) expected.push_back("RecvMsg prase Json error ! ");
        expected.push_back("recv str = " + kPing);
        expected.push_back("ModeSendE6 send " + kPong);
        EXPECT_EQ(log.All(), expected) << c.text;
    }
    EXPECT_EQ(server.Connections().size(), 1u);
    std::string pongs;
    // One pong for each case and nothing more: had any of these messages been answered, the stream
    // would differ.
    for (std::size_t i = 0; i < std::size(cases); ++i) pongs += kPong;
    ExpectLatest(kHandshake + pongs);
}

TEST_F(E6LiveTest, DisconnectMessageClosesAndTheSenderGreetsAgain) {
    StartSender();
    // The sender closes the link on this message without help from the server, then connects again
    // and starts over with its handshake.
    ASSERT_TRUE(server.SendToClient(R"({"Type":"Disconnect"})"));
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == kHandshake; }));
    EXPECT_EQ(log.CountOut("ModeSendE6 send " + kHandshake), 2u);
}

// Heartbeat and ready state add no bytes to this protocol's stream. The trigger must come after
// both data messages, and it follows the club data without a call of its own.
TEST_F(E6LiveTest, AShotIsBallDataClubDataThenTheTrigger) {
    StartSender();
    sender->SendHeartbeat();
    sender->SendReady(true);
    sender->SendBallData(ExampleBall());
    sender->SendClubData(ExampleClub());
    ExpectLatest(kHandshake + kExampleBall + kExampleClub + kSendShot);
    EXPECT_EQ(log.CountOut("ModeSendE6 send " + kExampleBall), 1u);
    EXPECT_EQ(log.CountOut("ModeSendE6 send " + kSendShot), 1u);
}

TEST_F(E6LiveTest, MissingCredentialsAreNamedOnceAtStart) {
    ModeSendE6Options options = OptionsFor(server.Port());
    // The id stays set, so the error line may name just the key.
    options.developerKey.clear();
    StartSender(options);
    EXPECT_EQ(log.Err(), std::vector<std::string>{
                             "E6 sender: e6.developerKey not set in the settings; the simulator "
                             "will not accept the challenge reply"});
    // It still answers, with what it has.
    ASSERT_TRUE(server.SendToClient(R"({"Type":"Handshake","Challenge":"abc"})"));
    // With no key to append, the hash is that of "abc" alone.
    ExpectLatest(
        kHandshake + R"({"Developer":")" + kDeveloperId +
        R"(","Hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","Type":"Challenge"})");
}

}  // namespace
}  // namespace sevrin
