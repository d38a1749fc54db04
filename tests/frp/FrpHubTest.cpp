#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpHub.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::WsTestClient;

// Sanitizer builds are slow: waits are generous, never asserted on time.
constexpr auto kWait = 20s;

FrpHubOptions LoopbackOptions() {
    FrpHubOptions options;
    options.port = 0;
    return options;
}

bool Has(const WsTestClient& client, const std::string& text) {
    return client.WaitUntil([&](const WsTestClient::State& s) {
        for (const auto& r : s.received) {
            if (r.text == text) return true;
        }
        return false;
    }, kWait);
}

// A hub on a free loopback port. A client's handshake completes on its side
// before the hub has counted it: tests wait for the count before they send.
struct HubFixture {
    explicit HubFixture(FrpHubOptions options = LoopbackOptions(), FrpHub::Handlers handlers = {})
        : hub(std::move(options), Counting(std::move(handlers))) {
        std::string error;
        started = hub.Start(error);
    }
    FrpHub::Handlers Counting(FrpHub::Handlers handlers) {
        auto inner = handlers.clients;
        handlers.clients = [this, inner](int count) {
            clients = count;
            if (inner) inner(count);
        };
        return handlers;
    }
    bool WaitClients(int count) {
        return test::PollUntil([&] { return clients.load() == count; }, kWait);
    }
    std::atomic<int> clients{0};
    FrpHub hub;
    bool started = false;
};

// Three clients share the bus: each message reaches the two others exactly
// as it was sent, never its own sender, and the hub's handler sees it.
TEST(FrpHubTest, ForwardsUnchangedToEveryOtherClientNeverBack) {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::atomic<int> clients{0};
    HubFixture fixture(LoopbackOptions(),
                       {nullptr,
                        [&](const std::string& text) {
                            std::lock_guard<std::mutex> lock(mutex);
                            seen.push_back(text);
                        },
                        [&](int count) { clients = count; }});
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port()), b(fixture.hub.Port()), c(fixture.hub.Port());
    ASSERT_TRUE(a.WaitOpen() && b.WaitOpen() && c.WaitOpen());
    ASSERT_TRUE(test::PollUntil([&] { return clients == 3; }, kWait));

    const std::string fromA = R"({ "kind" : "x.test.ping",  "from":"aaaa", "n": 1.50 })";
    const std::string fromB = R"({"kind":"x.test.ping","from":"bbbb"})";
    a.Send(fromA);
    b.Send(fromB);
    EXPECT_TRUE(Has(b, fromA));
    EXPECT_TRUE(Has(c, fromA));
    EXPECT_TRUE(Has(a, fromB));
    EXPECT_TRUE(Has(c, fromB));
    // A marker sent after both shows that nothing else is on its way.
    const std::string marker = R"({"kind":"x.test.marker","from":"cccc"})";
    c.Send(marker);
    ASSERT_TRUE(Has(a, marker));
    ASSERT_TRUE(Has(b, marker));
    EXPECT_EQ(a.Texts(), (std::vector<std::string>{fromB, marker}));
    EXPECT_EQ(b.Texts(), (std::vector<std::string>{fromA, marker}));
    // Nothing orders messages of two senders.
    std::vector<std::string> atC = c.Texts();
    std::sort(atC.begin(), atC.end());
    std::vector<std::string> sent = {fromA, fromB};
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(atC, sent);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen.size(), 3u);

    a.Close();
    EXPECT_TRUE(test::PollUntil([&] { return clients == 2; }, kWait));
}

// What is not a JSON message is dropped (one line per client however many
// come); the client stays, and so does everyone else.
TEST(FrpHubTest, DropsFramesThatAreNoMessageAndKeepsTheClient) {
    test::LogCapture log;
    HubFixture fixture;
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port()), b(fixture.hub.Port());
    ASSERT_TRUE(a.WaitOpen() && b.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(2));
    a.Send("not json");
    a.Send("[1,2,3]");
    a.Send(R"({"from":"aaaa"})");
    a.Send(R"({"kind":7})");
    a.Send(R"({"kind":"x.test.binary"})", websocketpp::frame::opcode::binary);
    const std::string good = R"({"kind":"x.test.ok","from":"aaaa"})";
    a.Send(good);
    ASSERT_TRUE(Has(b, good));
    EXPECT_EQ(b.Texts(), std::vector<std::string>{good});
    EXPECT_TRUE(a.Snapshot().open);
    const auto err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("sent a frame that is not a JSON message; such frames are dropped"),
              std::string::npos)
        << err[0];
}

// A frame over the bound ends its sender's connection (1009) and nobody
// else's.
TEST(FrpHubTest, OversizedFrameEndsOnlyItsSender) {
    FrpHubOptions options = LoopbackOptions();
    options.maxFrameBytes = 1024;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port()), b(fixture.hub.Port()), c(fixture.hub.Port());
    ASSERT_TRUE(a.WaitOpen() && b.WaitOpen() && c.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(3));
    a.Send(R"({"kind":"x.test.big","pad":")" + std::string(2000, 'x') + "\"}");
    ASSERT_TRUE(a.WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
    EXPECT_EQ(a.Snapshot().closeCode, 1009);
    const std::string after = R"({"kind":"x.test.after","from":"cccc"})";
    c.Send(after);
    EXPECT_TRUE(Has(b, after));
    EXPECT_EQ(b.Texts(), std::vector<std::string>{after});
}

// A client that never reads is cut with one line once its backlog passes the
// bound; a reading client gets every message meanwhile.
TEST(FrpHubTest, CutsAStalledClientAndKeepsServingTheOthers) {
    test::LogCapture log;
    FrpHubOptions options = LoopbackOptions();
    options.maxQueuedBytes = 128 * 1024;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);

    // Opens the WebSocket by hand and then never reads again.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stalled(io);
    stalled.open(boost::asio::ip::tcp::v4());
    stalled.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    stalled.connect({boost::asio::ip::make_address("127.0.0.1"), fixture.hub.Port()});
    const std::string request =
        "GET /frp HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    boost::asio::write(stalled, boost::asio::buffer(request));
    boost::asio::streambuf answer;
    boost::asio::read_until(stalled, answer, "\r\n\r\n");
    ASSERT_NE(std::string(boost::asio::buffers_begin(answer.data()),
                          boost::asio::buffers_end(answer.data()))
                  .find("101"),
              std::string::npos);

    WsTestClient reader(fixture.hub.Port());
    ASSERT_TRUE(reader.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(2));
    // A message at a time, each once the reading client has it: only the
    // stalled client falls behind, however slow the machine.
    const std::string payload(8 * 1024, 'p');
    int published = 0;
    while (log.Err().empty() && published < 20000) {
        fixture.hub.Publish({R"({"kind":"x.test.load","n":)" + std::to_string(published++) +
                             R"(,"pad":")" + payload + "\"}"});
        ASSERT_TRUE(reader.WaitUntil(
            [&](const WsTestClient::State& s) {
                return s.received.size() >= static_cast<std::size_t>(published);
            },
            kWait))
            << published << " published; " << ::testing::PrintToString(log.Err());
    }
    const bool cut = !log.Err().empty();
    ASSERT_TRUE(cut);
    const auto err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0].rfind("FRP client 127.0.0.1:", 0) == 0) << err[0];
    EXPECT_NE(err[0].find("is not reading"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(": disconnected"), std::string::npos) << err[0];

    const std::string last = R"({"kind":"x.test.last"})";
    fixture.hub.Publish({last});
    ASSERT_TRUE(Has(reader, last));
    EXPECT_EQ(reader.Snapshot().received.size(), static_cast<std::size_t>(published) + 1);
    EXPECT_EQ(log.Err().size(), 1u);
}

TEST(FrpHubTest, ServesOnlyItsPath) {
    HubFixture fixture;
    ASSERT_TRUE(fixture.started);
    WsTestClient other(fixture.hub.Port(), "/other");
    ASSERT_TRUE(other.WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
    EXPECT_EQ(other.Snapshot().httpStatus, 404);
    WsTestClient withQuery(fixture.hub.Port(), "/frp?name=overlay");
    EXPECT_TRUE(withQuery.WaitOpen());
}

// A new client hears the greeting first; at the stop every client hears the
// last words, then a going-away close.
TEST(FrpHubTest, GreetsNewClientsAndSaysGoodbyeAtTheStop) {
    const std::string hello = R"({"kind":"x.test.hello"})";
    HubFixture fixture(LoopbackOptions(),
                       {[&] { return std::vector<std::string>{hello}; }, nullptr, nullptr});
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port());
    ASSERT_TRUE(Has(a, hello));
    fixture.hub.Publish({R"({"kind":"x.test.one"})"});
    fixture.hub.Stop({R"({"kind":"x.test.bye"})"});
    ASSERT_TRUE(a.WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
    EXPECT_EQ(a.Texts(), (std::vector<std::string>{hello, R"({"kind":"x.test.one"})",
                                                   R"({"kind":"x.test.bye"})"}));
    EXPECT_EQ(a.Snapshot().closeCode, 1001);
}

TEST(FrpHubTest, SaysWhyWhenItCannotListen) {
    test::ClosedPort taken;
    // The port is bound by the fixture already (never listened on).
    FrpHubOptions options = LoopbackOptions();
    options.port = taken.Port();
    FrpHub hub(options, {});
    std::string error;
    EXPECT_FALSE(hub.Start(error));
    EXPECT_FALSE(error.empty());

    options.port = 0;
    options.address = "256.1.1.1";
    FrpHub bad(options, {});
    EXPECT_FALSE(bad.Start(error));
}

}  // namespace
}  // namespace sevrin
