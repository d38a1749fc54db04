#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpEndpoint.h"
#include "frp/FrpHub.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::WsTestClient;

constexpr auto kWait = 20s;

// A hub of its own on a free loopback port, as frp-hub runs it.
std::unique_ptr<FrpHub> StartHub(int port = 0) {
    FrpHubOptions options;
    options.port = port;
    auto hub = std::make_unique<FrpHub>(options, FrpHub::Handlers{});
    std::string error;
    if (!hub->Start(error)) return nullptr;
    return hub;
}

FrpUrl UrlOf(std::uint16_t port) {
    FrpUrl url;
    std::string reason;
    FrpUrl::Parse("ws://127.0.0.1:" + std::to_string(port) + "/frp", url, reason);
    return url;
}

// A bridge that only dials the hub: no heartbeat in the way, shots at once,
// attempts close together.
FrpEndpointOptions Dialling(std::uint16_t hubPort) {
    FrpEndpointOptions options;
    options.listen = false;
    options.connect = {UrlOf(hubPort)};
    options.heartbeat = 1h;
    options.shotSettle = 0ms;
    options.uplink.firstRetry = 50ms;
    options.uplink.mostRetry = 200ms;
    options.session = false;  // its turn is tested on the endpoint's own hub
    return options;
}

std::vector<std::string> KindsOf(const WsTestClient& client) {
    std::vector<std::string> kinds;
    for (const std::string& text : client.Texts()) {
        kinds.push_back(json::parse(text)["kind"].get<std::string>());
    }
    return kinds;
}

bool WaitCount(const WsTestClient& client, std::size_t count) {
    return client.WaitUntil([&](const WsTestClient::State& s) { return s.received.size() >= count; },
                            kWait);
}

BridgeStatus Ready(const std::string& name = "Dravix Range") {
    BridgeStatus status;
    status.device.state = DeviceStatus::State::Connected;
    status.device.ready = true;
    status.device.info.deviceName = name;
    return status;
}

// On the hub the bridge is its actor: it says who it is and asks for the
// others' state when it connects, answers bus.sync, takes golfer.turn, sends
// its shots, ignores what comes in under its own id, and says goodbye.
TEST(FrpUplinkTest, TheBridgeIsItsActorOnTheHubItDials) {
    test::LogCapture log;
    auto hub = StartHub();
    ASSERT_TRUE(hub);
    WsTestClient collector(hub->Port());
    ASSERT_TRUE(collector.WaitOpen());
    FrpEndpoint endpoint(Dialling(hub->Port()));
    ASSERT_TRUE(endpoint.Start());
    ASSERT_TRUE(WaitCount(collector, 2));
    EXPECT_EQ(KindsOf(collector), (std::vector<std::string>{"bus.actor", "bus.sync"}));
    EXPECT_EQ(json::parse(collector.Texts()[1]),
              json::parse(R"({"kind":"bus.sync","from":")" + endpoint.ActorId() + "\"}"));
    const std::string url = "ws://127.0.0.1:" + std::to_string(hub->Port()) + "/frp";
    ASSERT_TRUE(log.WaitForOut("FRP hub " + url + ": connected", kWait));
    EXPECT_EQ(log.Out(), (std::vector<std::string>{"FRP: sharing readiness and shots with the hub " + url,
                                                   "FRP hub " + url + ": connected"}));
    ASSERT_EQ(endpoint.Hubs().size(), 1u);
    EXPECT_EQ(endpoint.Hubs()[0].url, url);
    EXPECT_EQ(endpoint.Hubs()[0].state, "connected");
    EXPECT_EQ(endpoint.Port(), 0);
    EXPECT_EQ(endpoint.Url(), "");

    collector.Send(R"({"kind":"bus.sync","from":"e4a7136b9f02cd58"})");
    ASSERT_TRUE(WaitCount(collector, 3));
    EXPECT_EQ(collector.Texts()[2], collector.Texts()[0]);
    collector.Send(R"({"kind":"golfer.turn","from":"c19e04b7a2d5f318","golfer":null,"club":"PW",)"
                   R"("handedness":"lh","mode":"full"})");
    ASSERT_TRUE(test::PollUntil([&] { return endpoint.Hints().has_value(); }, kWait));
    EXPECT_EQ(endpoint.Hints()->club, "PW");

    // Someone else speaking for the bridge: ignored, one line however often.
    const std::string forged = R"({"kind":"bus.sync","from":")" + endpoint.ActorId() + "\"}";
    collector.Send(forged);
    collector.Send(forged);
    ASSERT_TRUE(log.WaitForErr("FRP hub " + url + " passed on bus.sync under this bridge's own actor id",
                               kWait));

    endpoint.OnStatusChanged(Ready());
    ShotReport shot;
    shot.time = std::chrono::system_clock::now();
    shot.hasBall = true;
    shot.shotNumber = 12;
    shot.ball.speed = 150.0f;
    shot.delivery = ShotReport::Delivery::Written;
    endpoint.OnStatusChanged([&] {
        BridgeStatus status = Ready();
        status.hasShot = true;
        status.lastShot = shot;
        return status;
    }());
    endpoint.OnShotComplete(shot);
    ASSERT_TRUE(collector.WaitMessageWith("shot.finished"));
    endpoint.Stop();
    ASSERT_TRUE(collector.WaitMessageWith("\"removed\":true"));
    const auto kinds = KindsOf(collector);
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 4, kinds.end()),
              (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.finished", "bus.actor"}));
    // Only the forged messages' one line; nothing about the link itself.
    EXPECT_EQ(log.Err().size(), 1u) << ::testing::PrintToString(log.Err());
}

// What one side says is never passed to the other: the endpoint's own
// clients and the hub's meet only in the bridge's actor.
TEST(FrpUplinkTest, NothingLoopsBetweenTheHubAndTheEndpointsOwnClients) {
    auto hub = StartHub();
    ASSERT_TRUE(hub);
    WsTestClient collector(hub->Port()), collector2(hub->Port());
    ASSERT_TRUE(collector.WaitOpen() && collector2.WaitOpen());
    FrpEndpointOptions options = Dialling(hub->Port());
    options.listen = true;
    options.hub.port = 0;
    FrpEndpoint endpoint(options);
    ASSERT_TRUE(endpoint.Start());
    WsTestClient local(endpoint.Port()), local2(endpoint.Port());
    ASSERT_TRUE(WaitCount(local, 1) && WaitCount(local2, 1));
    ASSERT_TRUE(WaitCount(collector, 2));

    // Through the endpoint's hub: the other local client has it.
    local.Send(R"({"kind":"x.test.local","from":"1111111111111111"})");
    ASSERT_TRUE(local2.WaitMessageWith("x.test.local"));
    // Through the venue's hub; the bridge's answer to the sync after it shows
    // that the bridge has read it.
    collector.Send(R"({"kind":"x.test.remote","from":"2222222222222222"})");
    collector.Send(R"({"kind":"bus.sync","from":"2222222222222222"})");
    ASSERT_TRUE(WaitCount(collector, 3));
    ASSERT_TRUE(collector2.WaitMessageWith("x.test.remote"));
    // A change of the actor goes to both sides, after anything passed on.
    endpoint.OnStatusChanged(Ready("Bay 3"));
    ASSERT_TRUE(local.WaitMessageWith("Bay 3"));
    ASSERT_TRUE(collector.WaitMessageWith("Bay 3"));
    for (const std::string& text : local.Texts()) EXPECT_EQ(text.find("x.test.remote"), std::string::npos);
    for (const std::string& text : collector.Texts()) EXPECT_EQ(text.find("x.test.local"), std::string::npos);
    endpoint.Stop();
}

// A hub that goes away is dialled again, ever less often, with one line per
// change and none for attempts that fail alike; once back, the bridge says
// who it is there again.
TEST(FrpUplinkTest, AHubThatGoesAwayIsDialledAgainWithOneLinePerChange) {
    test::LogCapture log;
    auto hub = StartHub();
    ASSERT_TRUE(hub);
    const std::uint16_t port = hub->Port();
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/frp";
    std::atomic<int> changes{0};
    FrpEndpoint endpoint(Dialling(port));
    endpoint.SetChangeHandler([&] { ++changes; });
    ASSERT_TRUE(endpoint.Start());
    ASSERT_TRUE(log.WaitForOut("FRP hub " + url + ": connected", kWait));

    hub->Stop({});
    hub.reset();
    ASSERT_TRUE(log.WaitForErr("FRP hub " + url + ": connection lost (", kWait));
    ASSERT_TRUE(log.WaitForErr("FRP hub " + url + ": cannot connect (", kWait));
    // Several attempts later (two changes each) still that one line.
    const int seen = changes.load();
    ASSERT_TRUE(test::PollUntil([&] { return changes.load() >= seen + 8; }, kWait));
    EXPECT_EQ(log.Err().size(), 2u) << ::testing::PrintToString(log.Err());
    const std::string state = endpoint.Hubs()[0].state;
    EXPECT_TRUE(state == "connecting" || state.find(", trying again in ") != std::string::npos)
        << state;

    hub = StartHub(port);
    ASSERT_TRUE(hub);
    WsTestClient collector(port);
    ASSERT_TRUE(collector.WaitOpen());
    ASSERT_TRUE(test::PollUntil([&] { return log.CountOut("FRP hub " + url + ": connected") == 2; },
                                kWait));
    ASSERT_TRUE(WaitCount(collector, 2));
    EXPECT_EQ(KindsOf(collector), (std::vector<std::string>{"bus.actor", "bus.sync"}));
    EXPECT_EQ(endpoint.Hubs()[0].state, "connected");
    endpoint.Stop();
}

// A server that completes the WebSocket handshake and then never reads.
class DeafHub {
public:
    DeafHub() : m_acceptor(m_io) {
        namespace asio = boost::asio;
        m_acceptor.open(asio::ip::tcp::v4());
        m_acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
        m_acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen();
        m_thread = std::thread([this] { Serve(); });
    }
    ~DeafHub() {
        m_done = true;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        if (m_thread.joinable()) m_thread.join();
    }
    std::uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

private:
    void Serve() {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        asio::ip::tcp::socket socket(m_io);
        m_acceptor.accept(socket, ec);
        if (ec) return;
        asio::streambuf request;
        asio::read_until(socket, request, "\r\n\r\n", ec);
        std::string head(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
        const std::string name = "Sec-WebSocket-Key: ";
        const std::size_t at = head.find(name);
        if (at == std::string::npos) return;
        const std::string key =
            head.substr(at + name.size(), head.find("\r\n", at) - at - name.size()) +
            "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[20];
        websocketpp::sha1::calc(key.data(), key.size(), digest);
        const std::string answer =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            websocketpp::base64_encode(digest, 20) + "\r\n\r\n";
        asio::write(socket, asio::buffer(answer), ec);
        // Holds the connection, reading nothing, until the test ends.
        while (!m_done) std::this_thread::sleep_for(10ms);
    }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A hub that takes the connection and then nothing: what waits for it is
// bounded, the link is made anew with one line, and the endpoint's own
// clients hear every beat meanwhile.
TEST(FrpUplinkTest, AHubThatNeverReadsCostsTheBridgeNothing) {
    test::LogCapture log;
    DeafHub deaf;
    FrpEndpointOptions options = Dialling(deaf.Port());
    options.listen = true;
    options.hub.port = 0;
    options.heartbeat = 2ms;
    options.uplink.maxQueuedBytes = 16 * 1024;
    options.uplink.socketSendBuffer = 4096;
    options.uplink.firstRetry = 1h;
    FrpEndpoint endpoint(options);
    ASSERT_TRUE(endpoint.Start());
    WsTestClient local(endpoint.Port());
    const std::string url = "ws://127.0.0.1:" + std::to_string(deaf.Port()) + "/frp";
    ASSERT_TRUE(log.WaitForErr("FRP hub " + url + ": connection lost (it is not reading (", kWait))
        << ::testing::PrintToString(log.All());
    const std::size_t beats = local.Snapshot().received.size();
    EXPECT_TRUE(WaitCount(local, beats + 20));
    EXPECT_EQ(log.Err().size(), 1u) << ::testing::PrintToString(log.Err());
    EXPECT_NE(endpoint.Hubs()[0].state.find("trying again in"), std::string::npos);
    endpoint.Stop();
}

}  // namespace
}  // namespace sevrin
