#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpHub.h"
#include "frp/RawConnection.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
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

bool WaitCount(const WsTestClient& client, std::size_t count) {
    return client.WaitUntil([&](const WsTestClient::State& s) { return s.received.size() >= count; },
                            kWait);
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
// as it was sent, never its own sender, and the hub's handler sees it with
// its sender's number.
TEST(FrpHubTest, ForwardsUnchangedToEveryOtherClientNeverBack) {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    FrpHub::Handlers handlers;
    handlers.message = [&](std::uint64_t client, const FrpInbound& inbound, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({client, inbound.kind + " " + inbound.from + " " + text});
    };
    HubFixture fixture(LoopbackOptions(), handlers);
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port()), b(fixture.hub.Port()), c(fixture.hub.Port());
    ASSERT_TRUE(a.WaitOpen() && b.WaitOpen() && c.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(3));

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
    // The handler runs after the forwarding: poll for its last call.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return seen.size() == 3;
        },
        kWait));
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::uint64_t> senders;
    for (const auto& [client, text] : seen) {
        senders.push_back(client);
        if (text.find("\"aaaa\"") != std::string::npos) {
            EXPECT_EQ(text, "x.test.ping aaaa " + fromA);
        }
    }
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(std::unique(senders.begin(), senders.end()) - senders.begin(), 3);

    a.Close();
    EXPECT_TRUE(fixture.WaitClients(2));
}

// What is not a JSON message is dropped (one line per client however many
// come), and so is anything under the actor id the hub's owner hosts; the
// client stays, and so does everyone else.
TEST(FrpHubTest, DropsFramesThatAreNoMessageOrSpeakForTheHostedActor) {
    test::LogCapture log;
    FrpHubOptions options = LoopbackOptions();
    options.hostedActorId = "0123456789abcdef";
    std::atomic<int> handled{0};
    FrpHub::Handlers handlers;
    handlers.message = [&](std::uint64_t, const FrpInbound&, const std::string&) { ++handled; };
    HubFixture fixture(options, handlers);
    ASSERT_TRUE(fixture.started);
    WsTestClient a(fixture.hub.Port()), b(fixture.hub.Port());
    ASSERT_TRUE(a.WaitOpen() && b.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(2));
    a.Send("not json");
    a.Send("[1,2,3]");
    a.Send(R"({"from":"aaaa"})");
    a.Send(R"({"kind":7})");
    a.Send(R"({"kind":"x.test.binary"})", websocketpp::frame::opcode::binary);
    a.Send(R"({"kind":"bus.actor","from":"0123456789abcdef","removed":true})");
    a.Send(R"({"kind":"bus.sync","from":"0123456789abcdef"})");
    const std::string good = R"({"kind":"x.test.ok","from":"aaaa"})";
    a.Send(good);
    ASSERT_TRUE(Has(b, good));
    EXPECT_EQ(b.Texts(), std::vector<std::string>{good});
    EXPECT_TRUE(a.Snapshot().open);
    ASSERT_TRUE(test::PollUntil([&] { return handled == 1; }, kWait));
    const auto err = log.Err();
    ASSERT_EQ(err.size(), 2u) << ::testing::PrintToString(err);
    EXPECT_TRUE(err[0].rfind("FRP client 127.0.0.1:", 0) == 0) << err[0];
    EXPECT_NE(err[0].find(" sent a frame that is not a JSON message; such frames are dropped"),
              std::string::npos)
        << err[0];
    EXPECT_NE(err[1].find(" sent bus.actor under this bridge's own actor id; such messages are dropped"),
              std::string::npos)
        << err[1];
}

// A frame that breaks the rules ends its sender's connection with the code
// that says why, one line each, and nobody else's.
TEST(FrpHubTest, ABadFrameEndsOnlyItsSenderWithOneLine) {
    struct Case {
        const char* name;
        std::string frame;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"over the size limit", RawConnection::Frame(1, std::string(2000, 'x')), 1009,
         "sent a frame over the size limit (1009): disconnected"},
        {"text that is not UTF-8", RawConnection::Frame(1, "{\"kind\":\"\xff\xfe\"}"), 1007,
         "sent text that is not UTF-8 (1007): disconnected"},
        {"reserved bits", RawConnection::Frame(1, "{}", 0x4), 1002,
         "broke the WebSocket protocol (1002): disconnected"},
    };
    FrpHubOptions options = LoopbackOptions();
    options.maxFrameBytes = 1024;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);
    WsTestClient other(fixture.hub.Port());
    ASSERT_TRUE(other.WaitOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        RawConnection raw(fixture.hub.Port());
        raw.Write(RawConnection::Upgrade("Host: 127.0.0.1\r\n"));
        ASSERT_NE(raw.ReadUntil("\r\n\r\n").find("101"), std::string::npos);
        ASSERT_TRUE(fixture.WaitClients(2));
        raw.Write(c.frame);
        raw.ReadUntil(std::string(), 0ms);
        ASSERT_TRUE(raw.WaitEnded());
        EXPECT_EQ(raw.CloseCode(), c.code);
        ASSERT_TRUE(fixture.WaitClients(1));
        ASSERT_EQ(log.Err().size(), 1u) << ::testing::PrintToString(log.Err());
        EXPECT_TRUE(log.Err()[0].rfind("FRP client 127.0.0.1:", 0) == 0) << log.Err()[0];
        EXPECT_NE(log.Err()[0].find(c.line), std::string::npos) << log.Err()[0];
    }
    EXPECT_TRUE(other.Snapshot().open);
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
    RawConnection stalled(fixture.hub.Port(), 4096);
    stalled.Write(RawConnection::Upgrade("Host: 127.0.0.1\r\n"));
    ASSERT_NE(stalled.ReadUntil("\r\n\r\n").find("101"), std::string::npos);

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
        ASSERT_TRUE(WaitCount(reader, static_cast<std::size_t>(published)))
            << published << " published; " << ::testing::PrintToString(log.Err());
    }
    ASSERT_FALSE(log.Err().empty());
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

// One client floods the bus while ten read: it is read only as fast as they
// take its messages, so nobody is cut, nothing is lost, and what waits for
// any one reader stays within the back-pressure's bound.
TEST(FrpHubTest, AFloodingSenderIsHeldBackAndNoReaderIsCut) {
    test::LogCapture log;
    FrpHubOptions options = LoopbackOptions();
    options.pauseAboveBytes = 4 * 1024;
    options.resumeBelowBytes = 1024;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);
    std::vector<std::unique_ptr<WsTestClient>> readers;
    for (int i = 0; i < 10; ++i) {
        readers.push_back(std::make_unique<WsTestClient>(fixture.hub.Port()));
        ASSERT_TRUE(readers.back()->WaitOpen());
    }
    WsTestClient flood(fixture.hub.Port());
    ASSERT_TRUE(flood.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(11));

    constexpr int kMessages = 5000;
    for (int i = 0; i < kMessages; ++i) {
        flood.Send(R"({"kind":"x.test.flood","from":"f100df100df100d0","n":)" + std::to_string(i) +
                   "}");
    }
    for (const auto& reader : readers) {
        ASSERT_TRUE(WaitCount(*reader, kMessages)) << reader->Snapshot().received.size();
    }
    for (const auto& reader : readers) {
        const auto texts = reader->Texts();
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMessages));
        EXPECT_EQ(texts.back(),
                  R"({"kind":"x.test.flood","from":"f100df100df100d0","n":)" +
                      std::to_string(kMessages - 1) + "}");
        EXPECT_TRUE(reader->Snapshot().open);
    }
    EXPECT_TRUE(log.Err().empty()) << ::testing::PrintToString(log.Err());
    // One read of the sender's socket (16 KiB) can still come in after the
    // pause; beyond that nothing piles up.
    EXPECT_LE(fixture.hub.PeakQueuedBytes(), options.pauseAboveBytes + 16 * 1024 + 1024);
}

// More clients than the cap are refused with one line; a place that frees
// up is taken again. Past the socket budget the hub does not even accept.
TEST(FrpHubTest, HoldsNoMoreClientsThanTheCapAndNoMoreSocketsThanItsBudget) {
    test::LogCapture log;
    FrpHubOptions options = LoopbackOptions();
    options.maxClients = 2;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);
    auto a = std::make_unique<WsTestClient>(fixture.hub.Port());
    WsTestClient b(fixture.hub.Port());
    ASSERT_TRUE(a->WaitOpen() && b.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(2));
    WsTestClient refused(fixture.hub.Port());
    ASSERT_TRUE(refused.WaitFailed());
    EXPECT_EQ(refused.Snapshot().httpStatus, 503);
    ASSERT_EQ(log.Err().size(), 1u);
    EXPECT_TRUE(log.Err()[0].rfind("FRP: refused a connection from 127.0.0.1:", 0) == 0)
        << log.Err()[0];
    EXPECT_NE(log.Err()[0].find(": 2 programs are connected already, the most it takes"),
              std::string::npos);
    a.reset();
    ASSERT_TRUE(fixture.WaitClients(1));
    WsTestClient later(fixture.hub.Port());
    EXPECT_TRUE(later.WaitOpen());

    // Three sockets in all: two held by silent connections, one client.
    FrpHubOptions small = LoopbackOptions();
    small.descriptorLimit = [] { return std::size_t{135}; };
    small.descriptorReserve = 132;
    small.spareSockets = 0;
    small.maxClients = 10;
    ASSERT_EQ(FrpHub::SocketBudget(135, 132, 10, 0), 4u);
    small.descriptorLimit = [] { return std::size_t{135}; };
    HubFixture budget(small);
    ASSERT_TRUE(budget.started);
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawConnection>(budget.hub.Port()));
    WsTestClient first(budget.hub.Port());
    ASSERT_TRUE(first.WaitOpen());
    WsTestClient waiting(budget.hub.Port());
    // Not taken while every socket is held; taken once one is let go.
    EXPECT_FALSE(waiting.Snapshot().open);
    silent.front().reset();
    EXPECT_TRUE(waiting.WaitOpen());
}

TEST(FrpHubTest, TheSocketBudgetLeavesTheReserveToTheRestOfTheProcess) {
    struct Case {
        std::size_t limit;
        std::size_t reserve;
        int maxClients;
        int spare;
        std::size_t budget;
    };
    const Case cases[] = {
        {0, 128, 64, 32, 96},          // no limit: the clients and the spare ones
        {1024, 128, 64, 32, 96},       // the usual soft limit: room to spare
        {200, 128, 64, 32, 72},        // a small limit: the reserve first
        {130, 128, 64, 32, 4},         // hardly any: a handful all the same
        {524288, 128, 1000, 32, 1032},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrpHub::SocketBudget(c.limit, c.reserve, c.maxClients, c.spare), c.budget)
            << c.limit;
    }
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

// Every request passes the guard: a name no one configured (a rebinding
// attack), a foreign page's Origin; programs without an Origin connect as
// they always did. Plain HTTP goes to the handler, bounded in size.
TEST(FrpHubTest, TheGuardAndTheHttpHookAnswerEveryRequestAsATableSays) {
    FrpHubOptions options = LoopbackOptions();
    options.hostNames = {"bay-3.local"};
    options.allowOrigins = {"http://overlay.local:8080"};
    options.maxHttpBodyBytes = 1024;
    options.refusalLinesPerMinute = 100;
    std::mutex mutex;
    std::vector<HttpRequest> requests;
    FrpHub::Handlers handlers;
    handlers.http = [&](const HttpRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        HttpResponse response;
        response.status = request.target == "/missing" ? 404 : 200;
        response.contentType = "text/plain";
        response.body = request.method + " " + request.target + " " + request.body;
        response.headers = {{"Cache-Control", "no-store"}};
        return response;
    };
    HubFixture fixture(options, handlers);
    ASSERT_TRUE(fixture.started);
    const std::string port = std::to_string(fixture.hub.Port());
    const std::string upgrade = RawConnection::Upgrade("");
    struct Case {
        std::string request;
        int status;
        std::string bodyHas;  // in the answer; empty: nothing checked
        bool refusedLine;
    };
    const auto get = [](const std::string& target, const std::string& headers) {
        return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
    };
    const Case cases[] = {
        {get("/", "Host: 127.0.0.1:" + port + "\r\n"), 200, "GET / ", false},
        {get("/api?x=1", "Host: localhost:" + port + "\r\n"), 200, "GET /api?x=1 ", false},
        {get("/", "Host: LOCALHOST\r\n"), 200, "", false},
        {get("/", "Host: [::1]:" + port + "\r\n"), 200, "", false},
        {get("/", "Host: 192.168.1.20\r\n"), 200, "", false},
        {get("/", "Host: bay-3.local:" + port + "\r\n"), 200, "", false},
        {get("/missing", "Host: 127.0.0.1\r\n"), 404, "GET /missing", false},
        {get("/", "Host: evil.example:" + port + "\r\n"), 403, "is not served here", true},
        {get("/", "Host: 127.0.0.1.evil.example\r\n"), 403, "", true},
        {get("/", "Host: localhost:80x\r\n"), 403, "", true},
        {"GET / HTTP/1.0\r\n\r\n", 400, "", true},  // the library's own refusal
        {"POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 200,
         "POST /api hello", false},
        {"POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n" +
             std::string(5000, 'b'),
         413, "", true},
        {get("/", "Host: 127.0.0.1\r\nX-Big: " + std::string(20000, 'h') + "\r\n"), 431, "", true},
        // Upgrades: programs send no Origin and may use any name.
        {RawConnection::Upgrade("Host: hub.venue.lan:" + port + "\r\n"), 101, "", false},
        {RawConnection::Upgrade("Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" +
                                port + "\r\n"),
         101, "", false},
        {RawConnection::Upgrade("Host: 127.0.0.1:" + port +
                                "\r\nOrigin: http://overlay.local:8080\r\n"),
         101, "", false},
        {RawConnection::Upgrade("Host: 127.0.0.1:" + port + "\r\nOrigin: https://evil.example\r\n"),
         403, "may not connect", true},
        {RawConnection::Upgrade("Host: evil.example:" + port + "\r\nOrigin: http://evil.example:" +
                                port + "\r\n"),
         403, "is not served here", true},
        {RawConnection::Upgrade("Host: 127.0.0.1\r\nOrigin: null\r\n"), 403, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 120));
        test::LogCapture log;
        RawConnection raw(fixture.hub.Port());
        raw.Write(c.request);
        const std::string& answer = raw.ReadUntil("\r\n\r\n");
        EXPECT_EQ(raw.Status(), c.status) << answer.substr(0, 200);
        if (c.status != 101) raw.WaitEnded();
        if (!c.bodyHas.empty()) {
            EXPECT_NE(raw.Read().find(c.bodyHas), std::string::npos) << raw.Read().substr(0, 300);
        }
        if (c.refusedLine) {
            ASSERT_TRUE(log.WaitForErr("FRP: refused a request from 127.0.0.1:", kWait));
            EXPECT_EQ(log.Err().size(), 1u);
        } else {
            EXPECT_TRUE(log.Err().empty()) << ::testing::PrintToString(log.Err());
        }
    }
    // HEAD: the GET's headers, its length, no body.
    RawConnection head(fixture.hub.Port());
    head.Write("HEAD /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(head.WaitEnded());
    EXPECT_EQ(head.Status(), 200);
    EXPECT_NE(head.Read().find("Content-Length: 10\r\n"), std::string::npos) << head.Read();
    EXPECT_NE(head.Read().find("Cache-Control: no-store\r\n"), std::string::npos) << head.Read();
    EXPECT_EQ(head.Read().substr(head.Read().size() - 4), "\r\n\r\n");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, "/page");
    EXPECT_EQ(requests.back().Header("host"), "127.0.0.1");
}

// Refusals come in floods: the log takes a few lines a minute, and says how
// many it held back.
TEST(FrpHubTest, RefusalLinesAreRateLimited) {
    test::LogCapture log;
    HubFixture fixture;
    ASSERT_TRUE(fixture.started);
    for (int i = 0; i < 20; ++i) {
        RawConnection raw(fixture.hub.Port());
        raw.Write("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
        ASSERT_TRUE(raw.WaitEnded());
        EXPECT_EQ(raw.Status(), 403);
    }
    EXPECT_EQ(log.Err().size(), 5u) << ::testing::PrintToString(log.Err());
}

// An answer that has no body never gets one: not a 304 whose handler left
// text in it, nor a 304 to a HEAD; nor a length, which would be the 200's.
TEST(FrpHubTest, ANotModifiedAnswerEndsAtItsHeaders) {
    FrpHub::Handlers handlers;
    handlers.http = [](const HttpRequest&) {
        HttpResponse response;
        response.status = 304;
        response.contentType = "text/html";
        response.body = "left over";
        response.headers = {{"ETag", "\"abc\""}};
        return response;
    };
    HubFixture fixture(LoopbackOptions(), handlers);
    ASSERT_TRUE(fixture.started);
    for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(method);
        RawConnection raw(fixture.hub.Port());
        raw.Write(std::string(method) +
                  " / HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: \"abc\"\r\n\r\n");
        ASSERT_TRUE(raw.WaitEnded());
        EXPECT_EQ(raw.Status(), 304);
        const std::string& answer = raw.Read();
        EXPECT_NE(answer.find("ETag: \"abc\"\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Content-Length"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("left over"), std::string::npos) << answer;
        EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
    }
}

// Without a handler every plain request gets 404.
TEST(FrpHubTest, WithoutAnHttpHandlerEveryPageIsNotFound) {
    HubFixture fixture;
    ASSERT_TRUE(fixture.started);
    RawConnection raw(fixture.hub.Port());
    raw.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(raw.WaitEnded());
    EXPECT_EQ(raw.Status(), 404);
}

// A new client hears the greeting first; at the stop every client hears the
// last words, then a going-away close.
TEST(FrpHubTest, GreetsNewClientsAndSaysGoodbyeAtTheStop) {
    const std::string hello = R"({"kind":"x.test.hello"})";
    FrpHub::Handlers handlers;
    handlers.greeting = [&] { return std::vector<std::string>{hello}; };
    HubFixture fixture(LoopbackOptions(), handlers);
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

// A stop while a flood is under way, its readers each with their share
// waiting, after a client that stopped reading has been let go: every reader
// still hears the goodbye and a going-away close, and the stop waits for
// them alone.
TEST(FrpHubTest, TheStopSaysGoodbyeToEveryReaderDespiteABacklog) {
    test::LogCapture log;
    FrpHubOptions options = LoopbackOptions();
    options.pauseAboveBytes = 16 * 1024;
    options.resumeBelowBytes = 4 * 1024;
    options.maxQueuedBytes = 256 * 1024;
    // A reader starved of the CPU for a while on a loaded machine must not
    // pass for one that stopped reading, or it is cut with the stalled one.
    options.drainWait = 2s;
    // Sanitizer builds read slowly; how long the stop takes is the benchmark's.
    options.closeWait = 10s;
    HubFixture fixture(options);
    ASSERT_TRUE(fixture.started);
    RawConnection stalled(fixture.hub.Port(), 4096);
    stalled.Write(RawConnection::Upgrade("Host: 127.0.0.1\r\n"));
    ASSERT_NE(stalled.ReadUntil("\r\n\r\n").find("101"), std::string::npos);
    std::vector<std::unique_ptr<WsTestClient>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<WsTestClient>(fixture.hub.Port()));
        ASSERT_TRUE(readers.back()->WaitOpen());
    }
    WsTestClient flood(fixture.hub.Port());
    ASSERT_TRUE(flood.WaitOpen());
    ASSERT_TRUE(fixture.WaitClients(5));
    // The flood goes on until the stop is over, so that a backlog is there
    // when the stop comes however fast the readers read.
    const std::string pad(1000, 'p');
    std::atomic<bool> flooding{true};
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        while (flooding.load() && sent.load() < 50000) {
            flood.Send(R"({"kind":"x.test.flood","pad":")" + pad + "\"}");
            sent.fetch_add(1);
        }
    });
    const bool cut = log.WaitForErr("FRP client 127.0.0.1:", kWait);
    const std::string bye = R"({"kind":"bus.actor","from":"0123456789abcdef","removed":true})";
    if (cut) fixture.hub.Stop({bye});
    flooding.store(false);
    sender.join();
    ASSERT_TRUE(cut);
    EXPECT_NE(log.Err()[0].find("is not reading"), std::string::npos) << log.Err()[0];
    for (const auto& reader : readers) {
        ASSERT_TRUE(reader->WaitUntil([](const WsTestClient::State& s) { return s.ended; }, kWait));
        EXPECT_EQ(reader->Texts().back(), bye);
        EXPECT_EQ(reader->Snapshot().closeCode, 1001);
        // The goodbye besides what it read of the flood, nothing twice.
        EXPECT_LE(reader->Snapshot().received.size(), sent.load() + 1);
    }
}

TEST(FrpHubTest, SaysWhyWhenItCannotListen) {
    test::ClosedPort taken;
    // The port is bound by the fixture already (never listened on).
    FrpHubOptions options = LoopbackOptions();
    options.port = taken.Port();
    FrpHub hub(options, {});
    std::string error;
    bool inUse = false;
    EXPECT_FALSE(hub.Start(error, &inUse));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(inUse);

    options.port = 0;
    options.address = "256.1.1.1";
    FrpHub bad(options, {});
    EXPECT_FALSE(bad.Start(error, &inUse));
    EXPECT_FALSE(inUse);
}

}  // namespace
}  // namespace sevrin
