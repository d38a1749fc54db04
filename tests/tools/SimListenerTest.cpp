/*
 * Runs a SimListener on loopback and plays the sending side with TcpTestClient, for each kind of
 * simulator protocol. A test starts the listener, connects, sends bytes and then waits for a log
 * line, since the listener handles them asynchronously. The captured log is the main evidence:
 * received objects and progress appear on stdout, complaints on stderr. Waiting for the last line
 * expected before comparing whole lists is what keeps these comparisons stable. The E6 tests also
 * read what the listener sends back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "ScrambleFixture.h"
#include "TcpTestClient.h"
#include "fixtures/LogCapture.h"
#include "simlistener/E6Challenge.h"
#include "simlistener/SimListener.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = std::chrono::seconds(10);

const std::string kDeveloperId = "1A2B3C4D-0000-4000-8000-00000000ABCD";
const std::string kDeveloperKey = "00112233445566778899aabbccddeeff0011223344556677";
const std::string kAppKey = "0123456789ABCDEF";
// The printed form expected for an AUTH message: the keys stay in the order sent and only the
// value of AppKey is replaced.
const std::string kHiddenAuth =
    R"x({"protocol":"CLIENT","AUTH":{"AppKey":"(hidden)","SensorName":"Dravix"}})x";

class SimListenerTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros can only be used in functions that do.
    void StartListener(SimKind kind, std::chrono::milliseconds pingPeriod = 0ms) {
        SimListenerOptions options;
        options.kind = kind;
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a running program. Port() then has to give the real number, which clients connect to.
        options.port = 0;
        options.pingPeriod = pingPeriod;
        options.settings.e6DeveloperId = kDeveloperId;
        options.settings.e6DeveloperKey = kDeveloperKey;
        options.settings.creativeGolfAppKey = kAppKey;
        options.settings.creativeGolfConnectorKey = test::TestConnectorKey();
        m_listener = std::make_unique<SimListener>(options);
        ASSERT_TRUE(m_listener->Start());
        ASSERT_NE(m_listener->Port(), 0);
    }

    // Compares whole lines and accepts more than count of them, because repeating lines such as
    // pings may go past the number while the test is still waiting.
    bool WaitForOutCount(const std::string& line, std::size_t count) {
        return m_log.WaitUntil(
            [&](const std::vector<std::string>& out, const std::vector<std::string>&) {
                return static_cast<std::size_t>(std::count(out.begin(), out.end(), line)) >= count;
            },
            kWait);
    }

    // Lines of stdout that are JSON objects, in order.
    std::vector<std::string> JsonLines() const {
        std::vector<std::string> lines;
        for (const std::string& l : m_log.Out()) {
            // Status lines such as "client connected" and "sent {...}" do not begin with a brace,
            // so only received objects are left.
            if (!l.empty() && l[0] == '{') lines.push_back(l);
        }
        return lines;
    }

    // Looks at both streams, but only at what has been logged so far, so call it after waiting for
    // the last line of interest.
    void ExpectNoSecretLogged() const {
        for (const std::string& line : m_log.All()) {
            EXPECT_EQ(line.find(kDeveloperKey), std::string::npos) << line;
            EXPECT_EQ(line.find(kDeveloperId), std::string::npos) << line;
            EXPECT_EQ(line.find(kAppKey), std::string::npos) << line;
        }
    }

    // Declared before the listener so that it is destroyed after it: lines logged while the
    // listener shuts down still find the capture in place.
    test::LogCapture m_log;
    std::unique_ptr<SimListener> m_listener;
};

TEST_F(SimListenerTest, JsonStreamObjectsArePrintedOnePerLineAcrossReads) {
    StartListener(SimKind::GSPro);
    const std::string ball =
        R"({"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,)"
        R"("SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},)"
        R"("DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false},)"
        R"("ShotNumber":7,"Units":"Yards"})";
    const std::string heartbeat =
        R"({"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,)"
        R"("ContainsClubData":false,"IsHeartBeat":true},"ShotNumber":1,"Units":"Yards"})";

    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    // The connection is known to be accepted before the first half goes out.
    ASSERT_TRUE(m_log.WaitForOut("client connected", kWait));
    // Split mid-object, and two objects back to back in one write.
    ASSERT_TRUE(client.Send(ball.substr(0, 33)));
    ASSERT_TRUE(client.Send(ball.substr(33) + heartbeat));
    // In the heartbeat DeviceID follows APIversion directly, while in the ball message BallData
    // comes in between. This text therefore matches only the second object, and once it is there
    // the first has been printed too.
    ASSERT_TRUE(m_log.WaitForOut("{\"APIversion\":\"1\",\"DeviceID\"", kWait));
    EXPECT_EQ(JsonLines(), (std::vector<std::string>{ball, heartbeat}));
    EXPECT_TRUE(m_log.Err().empty());

    client.Close();
    ASSERT_TRUE(m_log.WaitForOut("client disconnected", kWait));
}

TEST_F(SimListenerTest, ProTeeKeysKeepTheirOrderAndStrayBytesAreReported) {
    StartListener(SimKind::ProTee);
    const std::string shot =
        R"({"protocol":"PROTEE","info":{"device":"EXT","units":"MPH"},"data":{"counter":"7",)"
        R"("shotnumber":"7","clubspeed":"100.000000","clubface":"-1.500000","clubpath":"-2.250000",)"
        R"("sweetspot":"0","ballspeed":"100.500000","ballpath":"1.250000","launchangle":"12.500000",)"
        R"("backspin":"2999","sidespin":"-250","drag":"1.0"}})";
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    // The newline lies outside both objects and must be reported, not silently dropped. The spaces
    // inside the second object disappear in print, so objects are written out afresh, yet without
    // sorting their keys: "protocol" still comes before "info".
    ASSERT_TRUE(client.Send(shot + "\n" + "{\"a\": [1, 2]}"));
    ASSERT_TRUE(m_log.WaitForOut("{\"a\":[1,2]}", kWait));
    EXPECT_EQ(JsonLines(), (std::vector<std::string>{shot, "{\"a\":[1,2]}"}));
    EXPECT_EQ(m_log.Err(), std::vector<std::string>{"bytes between objects: \"\\n\""});
}

TEST_F(SimListenerTest, WhatArrivesIsPrintedOnOneBoundedLine) {
    StartListener(SimKind::GSPro);
    // The object is 5010 bytes long: 8 for the opening up to the value's quote, 5000 letters and 2
    // for the end. The log shows its first 1024 bytes and then the full size.
    const std::string large = R"({"Pad":")" + std::string(5000, 'p') + R"("})";
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    ASSERT_TRUE(client.Send(large));
    ASSERT_TRUE(m_log.WaitForOut("{\"Pad\":", kWait));
    // ESC [2J clears a terminal when printed raw, so stray bytes have to appear escaped. The
    // bracket also ends the hex escape in this literal, so no further characters are drawn into
    // it.
    ASSERT_TRUE(client.Send("\x1B[2J\n" + std::string(R"({"n":1})")));
    ASSERT_TRUE(m_log.WaitForOut("{\"n\":1}", kWait));
    EXPECT_EQ(JsonLines(),
              (std::vector<std::string>{large.substr(0, 1024) + "... (5010 bytes)", "{\"n\":1}"}));
    // A raw string, so it expects a visible backslash, x, 1 and B, and a backslash with an n, all
    // on one line.
    EXPECT_EQ(m_log.Err(), std::vector<std::string>{R"(bytes between objects: "\x1B[2J\n")"});
}

TEST_F(SimListenerTest, KeepsListeningAfterAClientLeavesAndReportsAnUnfinishedObject) {
    StartListener(SimKind::GSPro);
    {
        // The inner scope matters: leaving it destroys the client, which closes the connection in
        // the middle of the second object.
        test::TcpTestClient first;
        ASSERT_TRUE(first.Connect(m_listener->Port()));
        ASSERT_TRUE(first.Send(R"({"n":1}{"n":)"));
        ASSERT_TRUE(m_log.WaitForOut("{\"n\":1}", kWait));
    }
    ASSERT_TRUE(m_log.WaitForOut("client disconnected", kWait));
    // Checked without a further wait, so the unfinished object has to be reported before "client
    // disconnected" is logged.
    EXPECT_EQ(m_log.Err(),
              std::vector<std::string>{"connection ended inside an object: \"{\\\"n\\\":\""});

    test::TcpTestClient second;
    ASSERT_TRUE(second.Connect(m_listener->Port()));
    ASSERT_TRUE(second.Send(R"({"n":2})"));
    ASSERT_TRUE(m_log.WaitForOut("{\"n\":2}", kWait));
    // The second connection starts with a clean stream: nothing of the first one's tail.
    EXPECT_EQ(JsonLines(), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
    // Both clients were served by the same listener, which was not started again in between.
    EXPECT_EQ(m_log.CountOut("client connected"), 2u);
}

TEST_F(SimListenerTest, E6HandshakeChallengeAndPing) {
    StartListener(SimKind::E6, 20ms);
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    ASSERT_TRUE(client.Send(R"({"Type":"Handshake"})"));

    // The reply is exactly {"Type":"Handshake","Challenge":"<32 hex digits>"}.
    // Pings keep their own clock and may come before it, but nothing else does.
    const std::regex reply(R"re(\{"Type":"Handshake","Challenge":"([0-9a-f]{32})"\})re");
    const std::regex ping(R"(\{"Type":"SimCommand","SubType":"Ping"\})");
    std::smatch match;
    std::string received;
    // The search runs on the outer copy, not on r, because match keeps iterators into the string
    // it searched. The client's own buffer may grow and move as soon as this callback returns.
    ASSERT_TRUE(client.WaitUntil([&](const std::string& r) {
        received = r;
        return std::regex_search(received, match, reply);
    })) << client.Received();
    // Copied out as a string of its own, since match depends on received staying unchanged.
    const std::string challenge = match[1];
    // A ping still arriving may end what was read.
    const std::string rest = std::regex_replace(std::regex_replace(received, reply, ""), ping, "");
    // With the reply and all complete pings removed, the remainder must be empty or the beginning
    // of one more ping. For example {"Type":"Sim is accepted, while any other text is not a prefix
    // and gives a position other than 0.
    EXPECT_EQ(std::string(R"({"Type":"SimCommand","SubType":"Ping"})").rfind(rest, 0), 0u)
        << received;

    // ExpectedHash is used to build the answer, so this shows that the listener checks against the
    // challenge it sent and the configured key. It does not prove the hash formula itself.
    const nlohmann::json answer = {{"Developer", kDeveloperId},
                                   {"Hash", E6Challenge::ExpectedHash(challenge, kDeveloperKey)},
                                   {"Type", "Challenge"}};
    ASSERT_TRUE(client.Send(answer.dump()));
    ASSERT_TRUE(m_log.WaitForOut("challenge ok", kWait));

    // A wrong answer to the same challenge fails.
    nlohmann::json wrong = answer;
    // A properly formed hash of a different challenge, so the failure comes from the comparison
    // and not from a missing or odd field.
    wrong["Hash"] = E6Challenge::ExpectedHash(challenge + "x", kDeveloperKey);
    ASSERT_TRUE(client.Send(wrong.dump()));
    ASSERT_TRUE(m_log.WaitForErr("challenge failed: Hash does not match", kWait));

    // Looks through everything received since connecting, so a ping that came before the handshake
    // reply satisfies it at once.
    ASSERT_TRUE(client.WaitForText(R"({"Type":"SimCommand","SubType":"Ping"})"));
    ASSERT_TRUE(client.Send(R"({"Type":"Pong"})"));
    ASSERT_TRUE(WaitForOutCount(R"({"Type":"Pong"})", 1));
    EXPECT_TRUE(WaitForOutCount(R"(sent {"Type":"SimCommand","SubType":"Ping"})", 1));
    EXPECT_EQ(m_log.CountOut(R"({"Type":"Handshake"})"), 1u);
    // The answers sent above contain the developer id in plain text, so printing them as received
    // would fail here.
    ExpectNoSecretLogged();
}

TEST_F(SimListenerTest, E6ChallengeReplyWithoutFieldsFails) {
    StartListener(SimKind::E6);
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    // The reply has a Hash but no Developer: one missing string is enough. Both objects go out in
    // one write, so the listener has to handle the handshake before it reaches the reply.
    ASSERT_TRUE(client.Send(R"({"Type":"Handshake"}{"Type":"Challenge","Hash":"00"})"));
    ASSERT_TRUE(
        m_log.WaitForErr("challenge failed: the reply has no Developer and Hash strings", kWait));
}

TEST_F(SimListenerTest, CreativeGolfLinesAreDescrambledAndTheAppKeyHidden) {
    StartListener(SimKind::CreativeGolf);
    const std::string key = test::TestConnectorKey();
    const std::string auth =
        R"({"protocol":"CLIENT","AUTH":{"AppKey":")" + kAppKey + R"(","SensorName":"Dravix"}})";
    const std::string status = R"({"protocol":"CLIENT","STATUS":{"BallState":true}})";
    const std::string ball =
        R"({"BALLDATA":{"AzimuthAngle":-1.5,"Backspin":2958,"BallSpeedMs":67.08333587646484,)"
        R"("LaunchAngle":12.25,"Sidespin":-500},"protocol":"CLIENT"})";

    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    // Each message is scrambled on its own and CR LF is added afterwards in the clear, as the line
    // end must be visible without the key.
    const std::string lines = test::ScrambleForTest(auth, key) + "\r\n" +
                              test::ScrambleForTest(status, key) + "\r\n" +
                              test::ScrambleForTest(ball, key) + "\r\n";
    // Two lines in one write, the third split in the middle.
    const std::size_t cut = lines.size() - 20;
    ASSERT_TRUE(client.Send(lines.substr(0, cut)));
    // Two different failures follow the good lines. An asterisk is not in the Base64 alphabet,
    // while the second line is valid Base64 but was scrambled with another key, so it yields no
    // JSON. Being last, its error also tells that all earlier lines have been handled.
    ASSERT_TRUE(client.Send(lines.substr(cut) + "not*base64\r\n" +
                            test::ScrambleForTest(status, std::string(64, 'z')) + "\r\n"));
    ASSERT_TRUE(m_log.WaitForErr("line does not descramble to JSON", kWait));

    // The bad lines add nothing here, and they did not disturb the good lines before them.
    EXPECT_EQ(JsonLines(), (std::vector<std::string>{kHiddenAuth, status, ball}));
    EXPECT_EQ(m_log.CountOut("app key ok"), 1u);
    EXPECT_EQ(m_log.CountErr("not Base64: \"not*base64\""), 1u);
    ExpectNoSecretLogged();
}

TEST_F(SimListenerTest, CreativeGolfFlagsLinesWithoutCrLfAndAWrongAppKey) {
    StartListener(SimKind::CreativeGolf);
    const std::string key = test::TestConnectorKey();
    const std::string auth =
        R"({"protocol":"CLIENT","AUTH":{"AppKey":"FFFF","SensorName":"Dravix"}})";
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    // The scrambled line ends in a bare LF, and the CR LF after it then closes a line with nothing
    // in it.
    ASSERT_TRUE(client.Send(test::ScrambleForTest(auth, key) + "\n\r\n"));
    ASSERT_TRUE(m_log.WaitForErr("empty line", kWait));
    // The order shows that a line with the wrong ending is flagged and still processed: it is
    // descrambled and its app key compared before the empty line is reached.
    EXPECT_EQ(m_log.Err(),
              (std::vector<std::string>{
                  "line not ended by CR LF: \"" + test::ScrambleForTest(auth, key) + "\"",
                  "app key does not match creativeGolf.appKey", "empty line"}));
    // The app key is hidden even when it is not the configured one.
    EXPECT_EQ(JsonLines(), std::vector<std::string>{kHiddenAuth});
}

TEST_F(SimListenerTest, StopEndsAConnectedSessionAndAListenerOnTheSamePortCanFollow) {
    StartListener(SimKind::E6, 10ms);
    test::TcpTestClient client;
    ASSERT_TRUE(client.Connect(m_listener->Port()));
    ASSERT_TRUE(m_log.WaitForOut("client connected", kWait));
    // Read while the listener is still running, because the number is needed after it has stopped.
    const uint16_t port = m_listener->Port();
    m_listener->Stop();
    EXPECT_TRUE(client.WaitForClose());
    // No wait on the log here: once Stop has returned and the client has seen the close, the line
    // must already be there, and only once.
    EXPECT_EQ(m_log.CountOut("client disconnected"), 1u);

    SimListenerOptions again;
    again.port = port;
    // The ended connection may linger in the system's TCP state for a while, which must not keep a
    // new listener off the port.
    SimListener next(again);
    EXPECT_TRUE(next.Start());
}

TEST_F(SimListenerTest, PortInUseIsOneClearLine) {
    StartListener(SimKind::GSPro);
    SimListenerOptions clash;
    clash.port = m_listener->Port();
    SimListener second(clash);
    EXPECT_FALSE(second.Start());
    ASSERT_EQ(m_log.Err().size(), 1u);
    // Searching backwards from position 0 tests for a prefix. The number after "error " is left
    // open because it differs between platforms.
    EXPECT_EQ(m_log.Err()[0].rfind(
                  "cannot listen on 127.0.0.1:" + std::to_string(clash.port) + ": error ", 0),
              0u)
        << m_log.Err()[0];
}

}  // namespace
}  // namespace sevrin
