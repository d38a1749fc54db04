/*
 * Runs the real emulator on loopback and talks to it as a bridge would, over UDP for discovery and
 * over WebSocket for shots. The fixture captures the log, and the tests use it in two ways: to
 * wait until the emulator has reached a point, and to count what it says it did. Ports are chosen
 * by the system, so Start has to come before a test asks for a port or builds a URI. Most timing
 * is handled by waiting for a message or log line instead of sleeping.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "fixtures/WsTestClient.h"
#include "device_link/DeviceProtocol.h"
#include "emulator/Emulator.h"
#include "fixtures/LogCapture.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
constexpr uint32_t kLoopback = 0x7F000001u;

// A UDP socket on 127.0.0.1 that plays the bridge's side of discovery.
class UdpPeer {
public:
    // Port 0 lets the system pick a free port, so a reply can only arrive if the emulator answers
    // to the source of the request.
    UdpPeer() : m_socket(platform::OpenUdpSocket()) { platform::Bind(m_socket, {kLoopback, 0}); }
    ~UdpPeer() { platform::CloseSocket(m_socket); }

    void SendTo(uint16_t port, const std::string& bytes) {
        platform::SendDatagram(m_socket, bytes.data(), bytes.size(), {kLoopback, port});
    }
    // The next datagram, or an empty string after a generous timeout.
    std::string Receive(platform::Endpoint4& from) {
        // The receive blocks, so it runs on its own thread while this one keeps the time. After 10
        // s the socket is shut down to wake it, and get() then waits for the thread to end. That
        // wait is needed because the lambda writes to the caller's `from`.
        auto pending = std::async(std::launch::async, [this, &from] {
            char buffer[4096];
            const long n = platform::ReceiveDatagram(m_socket, buffer, sizeof(buffer), from);
            // Errors and empty datagrams also come back as an empty string, so a caller can't tell
            // them from a timeout.
            return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
        });
        if (pending.wait_for(10s) != std::future_status::ready) platform::ShutdownBoth(m_socket);
        return pending.get();
    }

private:
    platform::SocketHandle m_socket;
};

// Compared byte for byte, so key order, numbers written as strings and the spelling of
// "ProtocolVerison" all count.
std::string ExpectedDevLive(uint16_t wsPort) {
    return R"({"Type":"RetDevLiveEth","Data":{"DeviceType":"Dravix","DeviceName":"Dravix Emulator",)"
           R"("SN":"EMU00000001","DeviceVersion":"1.0.0","SoftVersion":"1.0.0","IP":"127.0.0.1",)"
           R"("Port":")" +
           std::to_string(wsPort) +
           R"(","ServerType":"WebSocket","SystemStatus":"0","DeviceBattery":"100",)"
           R"("ProtocolVerison":"1"}})";
}

// The prefix is the length of the body in decimal, without its own four digits: the JSON here is
// 77 bytes long, hence 0077.
const std::string kLcdState =
    R"(0077{"Type":"LcdState","Data":{"flags":"7","nums":"0","placement":["0","5","9"]}})";

class EmulatorTest : public ::testing::Test {
protected:
    void Start(int shots, std::chrono::milliseconds interval,
               std::chrono::milliseconds heartbeat = 0ms) {
        EmulatorOptions options;
        // 0 asks the system for free ports, so tests can run side by side. The real numbers come
        // from DiscoveryPort() and WsPort() after Start.
        options.discoveryPort = 0;
        options.wsPort = 0;
        options.shots.shots = shots;
        options.shotInterval = interval;
        options.heartbeatPeriod = heartbeat;
        m_emulator = std::make_unique<Emulator>(options);
        ASSERT_TRUE(m_emulator->Start());
    }
    std::string Uri(const std::string& path = "/ws") const {
        return "ws://127.0.0.1:" + std::to_string(m_emulator->WsPort()) + path;
    }

    // Declared before the emulator and so destroyed after it, which keeps the capture alive while
    // the emulator shuts down.
    test::LogCapture m_log;
    std::unique_ptr<Emulator> m_emulator;
};

// Messages without heartbeats, each checked for a correct four-digit prefix.
std::vector<std::string> Bodies(const std::vector<std::string>& messages, bool dropHeartbeats) {
    std::vector<std::string> bodies;
    for (const std::string& m : messages) {
        EXPECT_GE(m.size(), 4u);
        // substr throws when the message is shorter than 4 bytes, so this helper suits only
        // streams without garbage faults.
        const std::string body = m.substr(4);
        // Rebuilding the prefix from the body and comparing the whole message checks both the
        // digits and the length. It comes before the filter, so heartbeats are checked too.
        EXPECT_EQ(DeviceProtocol::AddLengthPrefix(body), m);
        if (dropHeartbeats && body.find("\"RetDevLiveEth\"") != std::string::npos) continue;
        bodies.push_back(body);
    }
    return bodies;
}

TEST_F(EmulatorTest, AnswersDiscoveryToTheRequestSourceWithItsAddressAndPort) {
    Start(0, 1000ms);
    UdpPeer bridge;
    bridge.SendTo(m_emulator->DiscoveryPort(), DeviceProtocol().BuildDiscoveryRequest());
    platform::Endpoint4 from;
    const std::string reply = bridge.Receive(from);
    const std::string body = ExpectedDevLive(m_emulator->WsPort());
    EXPECT_EQ(reply, DeviceProtocol::AddLengthPrefix(body));
    EXPECT_EQ(from.address, kLoopback);
    // The reply must leave from the port the request was sent to, not from a second socket.
    EXPECT_EQ(from.port, m_emulator->DiscoveryPort());

    // The parser takes the bare body, so the four prefix digits are cut off first.
    const DeviceInfo info = DeviceProtocol().ParseDeviceInfo(reply.substr(4));
    EXPECT_EQ(info.ip, "127.0.0.1");
    EXPECT_EQ(info.port, m_emulator->WsPort());
    EXPECT_EQ(info.protocolVersion, "1");
    EXPECT_TRUE(m_log.WaitForOut("discovery request from 127.0.0.1:", 10s));
}

TEST_F(EmulatorTest, IgnoresEverythingButADiscoveryRequest) {
    Start(0, 1000ms);
    UdpPeer bridge;
    // In turn: a type in the wrong letter case, a missing prefix, a prefix with no body, the reply
    // type instead of the request, and text that is not JSON.
    const std::string ignored[] = {
        "0024{\"Type\":\"getdevliveeth\"}",
        "{\"Type\":\"GetDevLiveEth\"}",  // no prefix: the body is not JSON then
        "0024",
        "0029{\"Type\":\"RetDevLiveEth\"}",
        "xxxxnot json",
    };
    for (const std::string& datagram : ignored)
        bridge.SendTo(m_emulator->DiscoveryPort(), datagram);
    // Any prefix is accepted, as the device never reads it.
    bridge.SendTo(m_emulator->DiscoveryPort(), "9999{\"Type\":\"GetDevLiveEth\"}");
    platform::Endpoint4 from;
    // An answer to one of the ignored datagrams would have the same text, so this alone does not
    // prove they were ignored. The count of log lines below does.
    EXPECT_EQ(bridge.Receive(from),
              DeviceProtocol::AddLengthPrefix(ExpectedDevLive(m_emulator->WsPort())));
    // The valid request was sent last, so once it is logged the five before it have been dealt
    // with and can be counted.
    ASSERT_TRUE(m_log.WaitForOut("discovery request from", 10s));
    std::size_t ignoredLines = 0;
    for (const std::string& line : m_log.Out()) {
        if (line.rfind("discovery: ignored a datagram from 127.0.0.1:", 0) == 0) ++ignoredLines;
    }
    EXPECT_EQ(ignoredLines, 5u);
}

TEST_F(EmulatorTest, ClientGetsLcdStateThenShotsInOrderWithHeartbeats) {
    Start(2, 20ms, 10ms);
    test::WsTestClient client(Uri());
    ASSERT_TRUE(client.WaitOpen());
    // The Club of shot 2 is the last shot message, so the list copied below is complete apart from
    // heartbeats.
    ASSERT_TRUE(client.WaitMessageAfter("\"ShotID\":\"2\"", "\"Club\""));
    ASSERT_TRUE(m_log.WaitForOut("all shots sent", 10s));

    const auto messages = client.Messages();
    // With a heartbeat every 10 ms, this also shows that none gets in before the greeting.
    EXPECT_EQ(messages.front(), kLcdState);
    const auto shots = Bodies(messages, true);
    // One greeting plus a Ball and a Club for each of two shots: 1 + 2 * 2 = 5.
    ASSERT_EQ(shots.size(), 5u);
    const DeviceProtocol codec;
    const char* const types[] = {"LcdState", "Ball", "Club", "Ball", "Club"};
    for (std::size_t i = 0; i < shots.size(); ++i)
        EXPECT_EQ(codec.GetMessageType(shots[i]), types[i]);
    EXPECT_EQ(codec.ParseBallData(shots[1]).shotId, 1);
    EXPECT_EQ(codec.ParseBallData(shots[3]).shotId, 2);

    // A heartbeat is the same message as the discovery reply, prefix included.
    const std::string heartbeat =
        DeviceProtocol::AddLengthPrefix(ExpectedDevLive(m_emulator->WsPort()));
    EXPECT_TRUE(client.WaitMessageWith(heartbeat));
    for (const char* line :
         {"sent LcdState", "sent Ball 1", "sent Club 1", "sent Ball 2", "sent Club 2"}) {
        EXPECT_EQ(m_log.CountOut(line), 1u) << line;
    }
}

TEST_F(EmulatorTest, NoShotIsLostWhileNoClientIsConnected) {
    // The long interval leaves time to close the first client between shots. The test does not
    // depend on the exact split: the first may see shot 1 and the second 2 to 4, or 1 and 2 then 3
    // and 4. Both give the same joined list, while a lost or repeated shot changes it.
    Start(4, 300ms);
    std::vector<std::string> seen;  // ShotIDs of the Balls, over both clients
    {
        test::WsTestClient first(Uri());
        ASSERT_TRUE(first.WaitOpen());
        ASSERT_TRUE(first.WaitMessageWith("\"Club\""));
        first.Close();
        // Only after the close is the first client's list final, so it is read after this.
        ASSERT_TRUE(first.WaitClosed());
        for (const std::string& body : Bodies(first.Messages(), true)) {
            if (DeviceProtocol().GetMessageType(body) == "Ball") {
                seen.push_back(std::to_string(DeviceProtocol().ParseBallData(body).shotId));
            }
        }
    }
    // Without a client nothing is played, however long it waits.
    ASSERT_TRUE(m_log.WaitForOut("client disconnected", 10s));
    test::WsTestClient second(Uri());
    ASSERT_TRUE(second.WaitOpen());
    ASSERT_TRUE(m_log.WaitForOut("all shots sent", 10s));
    ASSERT_TRUE(second.WaitMessageAfter("\"ShotID\":\"4\"", "\"Club\""));
    const auto bodies = Bodies(second.Messages(), true);
    // The greeting belongs to each connection, so a client that joins midway gets it as well.
    EXPECT_EQ(second.Messages().front(), kLcdState);
    for (const std::string& body : bodies) {
        if (DeviceProtocol().GetMessageType(body) == "Ball") {
            seen.push_back(std::to_string(DeviceProtocol().ParseBallData(body).shotId));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(EmulatorTest, GarbageFaultsCycleThroughEveryKindAndNoneIsAShot) {
    EmulatorOptions options;
    options.discoveryPort = 0;
    options.wsPort = 0;
    // No real shots, so a message that parses as a whole Ball or Club would have to come from a
    // fault.
    options.shots.shots = 0;
    options.heartbeatPeriod = 0ms;
    options.garbagePeriod = 5ms;
    m_emulator = std::make_unique<Emulator>(options);
    ASSERT_TRUE(m_emulator->Start());
    test::WsTestClient client(Uri());
    ASSERT_TRUE(client.WaitOpen());
    // Two full cycles: the second starts over with the first kind.
    ASSERT_TRUE(m_log.WaitForOut("sent garbage: bytes in prefix", 10s));
    ASSERT_TRUE(
        client.WaitMessageAfter(std::string(1024 * 1024, 'x'), "{\"Type\":\"Ball\",\"Data\":{"));

    const auto messages = client.Messages();
    bool large = false, binary = false, empty = false, split = false;
    const DeviceProtocol codec;
    for (std::size_t i = 1; i < messages.size(); ++i) {  // after the LcdState greeting
        const std::string& m = messages[i];
        // Strictly more than 1 MiB, as the message holds more than the run of x alone.
        large = large || m.size() > 1024 * 1024;
        // Only the size and both ends are compared: 256 bytes from 0x00 to 0xff.
        binary = binary || (m.size() == 256 && m.front() == '\x00' && m.back() == '\xff');
        empty = empty || m.empty();
        // Skipped after the flags are set, so an empty message still counts, but before substr(4),
        // which would throw on it.
        if (m.size() < 4) continue;
        const std::string type = codec.GetMessageType(m.substr(4));
        EXPECT_NE(type, "Ball") << m.substr(0, 80);
        EXPECT_NE(type, "Club") << m.substr(0, 80);
        // Joined again, the two halves of the split fault are one whole Ball.
        if (i + 1 < messages.size() &&
            codec.GetMessageType((m + messages[i + 1]).substr(4)) == "Ball") {
            // Only the first half carries a prefix. Cutting four bytes from the joined text is
            // therefore enough to leave valid JSON.
            split = true;
            EXPECT_EQ(codec.ParseBallData((m + messages[i + 1]).substr(4)).shotId, 999999);
        }
    }
    EXPECT_TRUE(large);
    EXPECT_TRUE(binary);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(split);
}

TEST_F(EmulatorTest, LinkDropsAlternateBetweenClosingAndCuttingAndShotsResumeAfter) {
    EmulatorOptions options;
    options.discoveryPort = 0;
    options.wsPort = 0;
    // 100 shots at 5 ms take about 500 ms, while each link lasts 200 ms at most. Shots are thus
    // still due when the second client connects.
    options.shots.shots = 100;
    options.shotInterval = 5ms;
    options.heartbeatPeriod = 0ms;
    options.dropLinkMin = 100ms;
    options.dropLinkMax = 200ms;
    m_emulator = std::make_unique<Emulator>(options);
    ASSERT_TRUE(m_emulator->Start());

    std::vector<int> shotIds;
    std::vector<websocketpp::close::status::value> codes;
    // Two rounds, one for each way of dropping the link.
    for (int round = 0; round < 2; ++round) {
        test::WsTestClient client(Uri());
        ASSERT_TRUE(client.WaitOpen());
        ASSERT_TRUE(client.WaitClosed());
        codes.push_back(client.CloseCode());
        for (const std::string& body : Bodies(client.Messages(), true)) {
            if (DeviceProtocol().GetMessageType(body) == "Ball") {
                shotIds.push_back(DeviceProtocol().ParseBallData(body).shotId);
            }
        }
    }
    // The first drop sends a close frame with going_away. The second just cuts the connection, and
    // abnormal_close is the code a client reports itself when no close frame arrived.
    EXPECT_EQ(codes, (std::vector<websocketpp::close::status::value>{
                         websocketpp::close::status::going_away,
                         websocketpp::close::status::abnormal_close}));
    std::size_t drops = 0, abrupt = 0, ballsSent = 0;
    for (const std::string& line : m_log.Out()) {
        if (line.rfind("dropping the link to ", 0) != 0) {
            // The comparison adds 1 for a line that starts with "sent Ball " and 0 for others.
            ballsSent += line.rfind("sent Ball ", 0) == 0;
            continue;
        }
        ++drops;
        abrupt += line.find(" (abruptly)") != std::string::npos;
    }
    EXPECT_EQ(drops, 2u);
    EXPECT_EQ(abrupt, 1u);
    // Every shot the emulator reported as sent arrived, in order, over both links.
    ASSERT_FALSE(shotIds.empty());
    // The ids run on across the links: if the first ended at 20, the second must begin with 21.
    for (std::size_t i = 0; i < shotIds.size(); ++i) EXPECT_EQ(shotIds[i], static_cast<int>(i) + 1);
    // A Ball logged as sent but lost in the cut would make the log's count the larger one.
    EXPECT_EQ(ballsSent, shotIds.size());
}

TEST_F(EmulatorTest, OtherPathsAreRejected) {
    Start(1, 10ms);
    test::WsTestClient client(Uri("/other"));
    // The handshake itself is refused, so the connection never opens and no greeting is sent.
    EXPECT_TRUE(client.WaitFailed());
    EXPECT_TRUE(m_log.WaitForOut("rejected a connection to /other from ", 10s));
    EXPECT_EQ(m_log.CountOut("sent LcdState"), 0u);
}

TEST_F(EmulatorTest, StopTellsClientsGoingAway) {
    Start(0, 1000ms, 10ms);
    test::WsTestClient client(Uri());
    ASSERT_TRUE(client.WaitOpen());
    // Called while the client is connected and heartbeats are flowing, so the stop has to close a
    // live link.
    m_emulator->Stop();
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.CloseCode(), websocketpp::close::status::going_away);
}

TEST_F(EmulatorTest, StartFailuresAreOneClearLine) {
    struct Case {
        std::string bind, advertise;
        std::string line;
    };
    const Case cases[] = {
        {"0.0.0.0", "",
         "bound to 0.0.0.0: give the address clients should connect to with --advertise-ip"},
        {"127.0.0.1", "0.0.0.0",
         "bound to 0.0.0.0: give the address clients should connect to with --advertise-ip"},
        {"127.0.0.1", "localhost", "cannot advertise localhost: not an IPv4 address"},
    };
    for (const Case& c : cases) {
        // The whole error output is compared below, so lines from the previous row must be gone.
        m_log.Clear();
        EmulatorOptions options;
        options.bindAddress = c.bind;
        options.advertiseIp = c.advertise;
        options.discoveryPort = 0;
        options.wsPort = 0;
        Emulator emulator(options);
        EXPECT_FALSE(emulator.Start());
        EXPECT_EQ(m_log.Err(), std::vector<std::string>{c.line});
    }

    // A taken discovery port.
    Start(0, 1000ms);
    m_log.Clear();
    EmulatorOptions clash;
    // The fixture's emulator still holds this port, which makes the second bind fail.
    clash.discoveryPort = m_emulator->DiscoveryPort();
    clash.wsPort = 0;
    Emulator second(clash);
    EXPECT_FALSE(second.Start());
    ASSERT_EQ(m_log.Err().size(), 1u);
    // Only the start is compared, because the error number after it depends on the platform.
    EXPECT_EQ(m_log.Err()[0].rfind("discovery: cannot bind 127.0.0.1:" +
                                       std::to_string(clash.discoveryPort) + ": error ",
                                   0),
              0u);
}

}  // namespace
}  // namespace sevrin
