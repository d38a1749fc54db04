/*
 * Checks the text, the scrambling and the order of what ModeSendCreativeGolf sends. The plain
 * tests call the Build functions, Base64 and Scramble directly on a sender pointed at a closed
 * port; the live tests connect it to the fixture's server and read back the raw stream. That
 * stream is cut at CR LF by Lines, and the lines then go through Descramble with TestKey, so the
 * result can be compared with the same constants the plain tests use. Descramble shares no code
 * with the sender, so a mistake in the sender's encoding is not cancelled out here.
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
#include "senders/ModeSendCreativeGolf.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kAppKey = "0123456789ABCDEF";

// 37 is odd, so the 64 byte values are all different (11, 48, 85 and so on) and a wrong key offset
// shows up as wrong text.
std::string TestKey() {
    std::string key(64, '\0');
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37 + 11);
    return key;
}

ModeSendCreativeGolfOptions OptionsFor(uint16_t port, std::string key = TestKey()) {
    ModeSendCreativeGolfOptions options;
    options.link = test::QuickLink(port);
    options.appKey = kAppKey;
    options.connectorKey = std::move(key);
    return options;
}

// The simulator's side, written independently: RFC 4648 decoding, then XOR.
std::string Descramble(const std::string& line, const std::string& key) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (char c : line) {
        if (c == '=') break;
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos) return "<bad Base64>";
        // Six bits come in per character and a byte goes out once eight are there. For "Zg==", Z
        // is 25 and g is 32, so bits is 1632 with count 12; 1632 >> 4 is 102, the letter f. Older
        // bits fall off the top of the unsigned value or are masked away.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // The index restarts at key byte 0 for each call, so a stream has to be split into lines
    // first. The key must hold at least 64 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % 64];
    return bytes;
}

// Splits the stream into lines, each of which must end in CR LF.
std::vector<std::string> Lines(const std::string& stream) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t end = stream.find("\r\n", at);
        if (end == std::string::npos) {
            // The marker starts with a character outside the Base64 alphabet, so Descramble
            // answers "<bad Base64>" and a cut line cannot pass for a whole one.
            lines.push_back("<unterminated>" + stream.substr(at));
            break;
        }
        lines.push_back(stream.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

BallData ExampleBall() {
    BallData b;
    b.shotId = 3;
    b.speed = 150.0f;
    b.azimuth = -1.5f;
    b.launchAngle = 12.25f;
    b.backSpin = 2958.7f;
    b.sideSpin = -500.9f;
    return b;
}

ClubData ExampleClub() {
    ClubData c;
    c.speed = 161.0f;
    c.faceToTarget = 2.0f;
    c.wavePath = 1.25f;
    c.attackAngle = -3.5f;
    c.loft = 14.75f;
    return c;
}

const std::string kAuth =
    R"({"protocol":"CLIENT","AUTH":{"AppKey":"0123456789ABCDEF","SensorName":"Dravix"}})";
// The key order is part of the comparison: "protocol" comes first here and in the auth text, but
// last in the ball and club texts.
const std::string kReady = R"({"protocol":"CLIENT","STATUS":{"BallState":true}})";
// Ball speed goes from mph to m/s with 1.61 km to the mile: 150 * 1.61 / 3.6 = 67.083. The spins
// lose their fraction toward zero, 2958.7 to 2958 and -500.9 to -500.
const std::string kExampleBall =
    R"({"BALLDATA":{"AzimuthAngle":-1.5,"Backspin":2958,"BallSpeedMs":67.08333587646484,"LaunchAngle":12.25,"Sidespin":-500},"protocol":"CLIENT"})";
// Club speed starts as km/h, so 161 / 3.6 = 44.722. The face angle changes sign, 2.0 to -2.0,
// while the path keeps its own.
const std::string kExampleClub =
    R"({"DELAYED_CLUBDATA":{"AttackAngle":-3.5,"ClubFace":-2.0,"ClubPath":1.25,"ClubSpeedMs":44.72222137451172,"DynamicLoft":14.75},"protocol":"CLIENT"})";

TEST(ModeSendCreativeGolfTest, Base64FollowsRfc4648) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Covers both padding lengths and none. The last input holds a zero byte, so its length is
    // given explicitly; its bytes also reach index 63 of the alphabet, the slash.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModeSendCreativeGolf::Base64(c.in), c.out) << c.in;
}

TEST(ModeSendCreativeGolfTest, ScrambleXorsWithTheKeyFromTheStartOfEachText) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendCreativeGolf sender(OptionsFor(closed.Port()));
    EXPECT_EQ(sender.Scramble(""), "");
    // 63, 64 and 65 sit around the key length, and 200 runs through the key three times and 8
    // bytes more. One sender scrambles them all, so a key position carried over from one text to
    // the next would break the second one.
    for (std::size_t size : {1u, 2u, 3u, 63u, 64u, 65u, 200u}) {
        const std::string text(size, 'q');
        const std::string scrambled = sender.Scramble(text);
        EXPECT_EQ(scrambled.size(), (size + 2) / 3 * 4) << size;
        EXPECT_EQ(Descramble(scrambled, TestKey()), text) << size;
    }
    // The 65th byte uses key byte 0 again.
    const std::string sixtyFive = sender.Scramble(std::string(65, '\0'));
    const std::string plain = Descramble(sixtyFive, std::string(64, '\0'));
    EXPECT_EQ(plain[64], TestKey()[0]);
    EXPECT_EQ(plain.substr(0, 64), TestKey());
}

TEST(ModeSendCreativeGolfTest, MessageTexts) {
    LogCapture log;
    test::ClosedPort closed;
    ModeSendCreativeGolf sender(OptionsFor(closed.Port()));
    EXPECT_EQ(sender.BuildAuthMessage(), kAuth);
    EXPECT_EQ(sender.BuildBallMessage(ExampleBall()), kExampleBall);
    EXPECT_EQ(sender.BuildClubMessage(ExampleClub()), kExampleClub);
    EXPECT_EQ(sender.BuildReadyMessage(false),
              R"({"protocol":"CLIENT","STATUS":{"BallState":false}})");
    EXPECT_EQ(log.CountOut(R"(msg = {"protocol":"CLIENT","STATUS":{"BallState":false}})"), 1u);

    // 100 mph and 161 km/h give the very same float, which pins the factor 1.61. The comparison is
    // exact, so a reordered calculation that rounds differently fails.
    EXPECT_EQ(ModeSendCreativeGolf::MphToMs(100.0f), 44.72222137451172f);
    EXPECT_EQ(ModeSendCreativeGolf::KmhToMs(161.0f), 44.72222137451172f);

    struct SpinCase {
        float back;
        float side;
        std::string fragment;
    };
    // Spins are sent as 32-bit integers: NaN becomes 0 and values out of range stop at the nearest
    // limit. The comma or brace closing a fragment makes sure that no further digits follow.
    const SpinCase spins[] = {
        {kNaN, 1.0e12f, R"("Backspin":0,)"},
        {kNaN, 1.0e12f, R"("Sidespin":2147483647})"},
        {-1.0e12f, 0.0f, R"("Backspin":-2147483648,)"},
    };
    for (const SpinCase& c : spins) {
        BallData ball = ExampleBall();
        ball.backSpin = c.back;
        ball.sideSpin = c.side;
        const std::string text = sender.BuildBallMessage(ball);
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
    }
    // NaN is treated differently by the two messages: a club speed turns into 0.0, a ball speed
    // into null.
    ClubData nanClub = ExampleClub();
    nanClub.speed = kNaN;
    EXPECT_NE(sender.BuildClubMessage(nanClub).find(R"("ClubSpeedMs":0.0,)"), std::string::npos);
    BallData nanBall = ExampleBall();
    nanBall.speed = kNaN;
    EXPECT_NE(sender.BuildBallMessage(nanBall).find(R"("BallSpeedMs":null,)"), std::string::npos);
}

using ModeSendCreativeGolfLiveTest = test::LiveSender<ModeSendCreativeGolf>;

TEST_F(ModeSendCreativeGolfLiveTest, AuthFirstThenScrambledLines) {
    // A failed ASSERT inside a helper ends just the helper; the wrapper ends the test too. The log
    // text must match the sender's spelling, "conneted", letter for letter.
    ASSERT_NO_FATAL_FAILURE(Connect(OptionsFor(server.Port()), "conneted to CGI server"));
    ASSERT_TRUE(server.WaitUntil([](const std::vector<std::string>& c) {
        return c.size() == 1 && c[0].find("\r\n") != std::string::npos;
    }));
    sender->SendHeartbeat();  // nothing at all, not even CR LF
    sender->SendReady(true);
    sender->SendBallData(ExampleBall());
    sender->SendClubData(ExampleClub());
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return Lines(c.back()).size() >= 4; }));
    std::vector<std::string> plain;
    for (const std::string& line : Lines(server.Connections().back())) {
        plain.push_back(Descramble(line, TestKey()));
    }
    EXPECT_EQ(plain, (std::vector<std::string>{kAuth, kReady, kExampleBall, kExampleClub}));
    // The connector key is the only secret on this link; it is never logged.
    for (const std::string& line : log.All()) {
        EXPECT_EQ(line.find(TestKey()), std::string::npos);
    }
}

TEST_F(ModeSendCreativeGolfLiveTest, WithAnAllZeroKeyAuthIsPlainBase64) {
    Start(OptionsFor(server.Port(), std::string(64, '\0')));
    ExpectOnly(ModeSendCreativeGolf::Base64(kAuth) + "\r\n");
}

TEST_F(ModeSendCreativeGolfLiveTest, EveryConnectionStartsWithAuthAndMissingKeysAreNamed) {
    ModeSendCreativeGolfOptions options = OptionsFor(server.Port(), "");
    options.appKey.clear();
    // Not waiting for the connection: the missing keys are named at once.
    Start(options);
    EXPECT_EQ(log.Err().at(0),
              "Creative Golf sender: creativeGolf.appKey and creativeGolf.connectorKey not set in "
              "the settings; the simulator will not accept what it sends");
    const std::string auth =
        ModeSendCreativeGolf::Base64(
            R"({"protocol":"CLIENT","AUTH":{"AppKey":"","SensorName":"Dravix"}})") +
        "\r\n";
    ASSERT_TRUE(server.WaitForBytes(auth.size()));
    server.CloseClient();
    // After the close the sender reconnects by itself, and the second connection must hold the
    // auth line and nothing else, even with no keys set.
    ASSERT_TRUE(server.WaitUntil(
        [&](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == auth; }));
    EXPECT_EQ(server.Connections()[0], auth);
    EXPECT_EQ(log.CountOut("conneted to CGI server"), 2u);
}

}  // namespace
}  // namespace sevrin
