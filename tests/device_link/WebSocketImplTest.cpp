/*
 * Runs WebSocketImpl against WsTestServer or a closed port on the loopback interface and checks
 * deliveries, retries, closing and log lines. The client works in the background, so the tests
 * wait for a fact before they rely on it: server state through WaitUntil, client log lines through
 * LogCapture, messages through Inbox. A connection opens on the two sides at different moments,
 * and the client's notify line is what shows that its own side is ready. An Inbox is declared
 * before the client that calls it, so it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device_link/WebSocketImpl.h"
#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/WsTestServer.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::WsTestServer;

constexpr auto kGenerous = 20s;
const std::string kCreated = "> Created connection with id 0 m_remote = ";
const std::string kOpenLine = "stateFromEndpoint line 425 Open ";
const std::string kNotifyLine = "WSClientImpl::stateFromEndpoint line 426 syncSem.notify() ";

// What the client's handlers were called with, in order.
class Inbox {
public:
    struct Call {
        std::string kind;  // "text" or "binary"
        int id;
        std::string payload;
        bool operator==(const Call& o) const {
            return kind == o.kind && id == o.id && payload == o.payload;
        }
    };

    // The client keeps functions that point at this Inbox, so the Inbox must outlive it. The tests
    // call this before Connect, so no frame can arrive while the handlers are being set.
    void Attach(ConnectWS& client, bool binaryToo) {
        client.m_textHandler = [this](int id, const std::string& p) { Add({"text", id, p}); };
        if (binaryToo) {
            client.m_binaryHandler = [this](int id, const std::string& p) {
                Add({"binary", id, p});
            };
        }
    }
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    bool WaitForCount(std::size_t n) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Calls are only ever added, so a waiter that wakes late can't miss the count. A surplus
        // call also satisfies the condition, which is why the tests compare the whole list
        // afterwards.
        return m_changed.wait_for(lock, kGenerous, [&] { return m_calls.size() >= n; });
    }

private:
    void Add(Call call) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_changed.notify_all();
    }
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// GoogleTest finds this by argument-dependent lookup and prints readable calls when a comparison
// fails, so it must stay in the namespace of Inbox.
std::ostream& operator<<(std::ostream& os, const Inbox::Call& c) {
    return os << c.kind << "(" << c.id << ", \"" << c.payload << "\")";
}

WebSocketOptions FastOptions() {
    WebSocketOptions options;
    options.attemptPeriodMs = 50;
    return options;
}

TEST(WebSocketImplTest, DeliversFramesOfTheOpenConnectionToTheirHandlers) {
    struct Case {
        const char* name;
        bool binaryHandler;
        std::vector<Inbox::Call> expected;
    };
    const std::string ball = "0123{\"Type\":\"Ball\",\"Data\":{\"ShotID\":\"1\"}}";
    // Five bytes with a control character and a zero in front of the JSON, built with an explicit
    // length to keep that zero. The payload must reach the handler whole: the client neither cuts
    // a prefix nor stops at a zero.
    const std::string odd = std::string("\x01x \0y", 5) + "{\"Type\":\"LcdState\"}";
    const Case cases[] = {
        {"text handler only", false, {{"text", 0, ball}, {"text", 0, odd}}},
        {"both handlers", true, {{"binary", 0, "bin\x01"}, {"text", 0, ball}, {"text", 0, odd}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        WsTestServer server;
        Inbox inbox;
        {
            // The inner scope destroys the client before the checks, so no further call or log
            // line of its own can arrive while they run.
            WebSocketImpl client;
            inbox.Attach(client, c.binaryHandler);
            EXPECT_TRUE(client.Connect({"127.0.0.1", server.Port()}));
            ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.opened == 1; }));
            ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
            // Frames on one connection arrive in order: the binary one is
            // handled (or ignored) before the text ones.
            server.SendToOpen("bin\x01", websocketpp::frame::opcode::binary);
            server.SendToOpen(ball);
            server.SendToOpen(odd);
            // Two calls or three. Should the binary frame reach the text handler by mistake, the
            // count would be met early and the comparison below would fail on its first entry.
            ASSERT_TRUE(inbox.WaitForCount(c.expected.size()));
        }
        EXPECT_EQ(inbox.Calls(), c.expected);
        EXPECT_EQ(server.Snapshot().resources, std::vector<std::string>{"/ws"});
        const std::vector<std::string> out = capture.Out();
        ASSERT_GE(out.size(), 3u);
        // Only the first three lines are compared, because destroying the client may add closing
        // lines after them.
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 3),
                  (std::vector<std::string>{kCreated, kOpenLine, kNotifyLine}));
        EXPECT_TRUE(capture.Err().empty());
    }
}

TEST(WebSocketImplTest, ServerCloseBringsANewConnectionWithIdZero) {
    test::LogCapture capture;
    WsTestServer server;
    Inbox inbox;
    WebSocketImpl client;  // the real attempt period
    inbox.Attach(client, false);
    client.Connect({"127.0.0.1", server.Port()});
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.opened == 1; }));
    ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
    // Without this, the log waits after the close could be satisfied by the lines of the first
    // connection.
    capture.Clear();

    server.CloseOpen(websocketpp::close::status::normal);
    // opened counts every connection so far and openNow those still there, so 2 and 1 mean that
    // the first is gone and a second has replaced it.
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.opened == 2 && s.openNow == 1; }));
    ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
    // The attempt's line is written by the connecting thread and may follow
    // the open that the event loop reports.
    ASSERT_TRUE(capture.WaitForOut(kCreated, kGenerous));
    EXPECT_EQ(capture.CountOut(kCreated), 1u);

    // The new connection is the one that delivers.
    server.SendToOpen("0000after");
    ASSERT_TRUE(inbox.WaitForCount(1));
    EXPECT_EQ(inbox.Calls(), (std::vector<Inbox::Call>{{"text", 0, "0000after"}}));
}

TEST(WebSocketImplTest, UnreachableDeviceIsRetriedEveryPeriod) {
    test::LogCapture capture;
    test::ClosedPort closed;
    WebSocketImpl client(FastOptions());
    client.Connect({"127.0.0.1", closed.Port()});
    ASSERT_TRUE(capture.WaitUntil(
        [](const auto& out, const auto&) {
            std::size_t created = 0;
            // The comparison adds 1 for each matching line. Waiting for three shows that the retry
            // goes on rather than happening once.
            for (const auto& line : out) created += line == kCreated;
            return created >= 3;
        },
        kGenerous));
    for (const std::string& line : capture.Out()) EXPECT_EQ(line, kCreated);
    EXPECT_TRUE(capture.Err().empty());
}

TEST(WebSocketImplTest, UnusableAddressGivesTheInitializationErrorOnEveryAttempt) {
    const std::string line = "> Connect initialization error: invalid uri";
    struct Case {
        const char* ip;
        int port;
    };
    // An empty host, port 0 and a port above 65535 each make the address unusable before a
    // connection exists, so no creation line appears. Waiting for two error lines shows that such
    // a failure does not end the attempts.
    for (const Case& c : {Case{"", 8080}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", 70000}}) {
        SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port));
        test::LogCapture capture;
        WebSocketImpl client(FastOptions());
        client.Connect({c.ip, c.port});
        ASSERT_TRUE(capture.WaitUntil(
            [&](const auto& out, const auto&) {
                std::size_t n = 0;
                for (const auto& l : out) n += l == line;
                return n >= 2;
            },
            kGenerous));
        for (const std::string& l : capture.Out()) EXPECT_EQ(l, line);
    }
}

TEST(WebSocketImplTest, DestroyingAnOpenClientClosesWithGoingAway) {
    test::LogCapture capture;
    WsTestServer server;
    auto client = std::make_unique<WebSocketImpl>();
    client->Connect({"127.0.0.1", server.Port()});
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.opened == 1; }));
    ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
    capture.Clear();

    client.reset();
    EXPECT_EQ(capture.Out(), std::vector<std::string>{"> Closing connection 0"});
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.openNow == 0; }));
    // The server records the close code in the same locked step that lowers openNow, so after the
    // wait above it is sure to be there.
    EXPECT_EQ(server.Snapshot().clientCloseCodes,
              std::vector<int>{websocketpp::close::status::going_away});
}

TEST(WebSocketImplTest, DestructionDoesNotWaitOutTheAttemptPeriod) {
    enum class Target { None, Refusing, Stalling };
    struct Case {
        const char* name;
        Target target;
    };
    // Holds every opening handshake far longer than the test waits.
    WsTestServer::Options stallingOptions;
    stallingOptions.handshakeDelayMs = 1000;
    WsTestServer stalling(stallingOptions);
    test::ClosedPort refusing;
    for (const Case& c : {Case{"never connected", Target::None}, Case{"refused", Target::Refusing},
                          Case{"handshake pending", Target::Stalling}}) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        WebSocketOptions options;
        // One hour, against a wait of 20 seconds below: a destructor that sat out the period would
        // fail the test.
        options.attemptPeriodMs = 3600 * 1000;  // a sleep that must be cut short
        auto client = std::make_unique<WebSocketImpl>(options);
        if (c.target != Target::None) {
            client->Connect(
                {"127.0.0.1", c.target == Target::Refusing ? refusing.Port() : stalling.Port()});
            // Waits until an attempt has been made, so the destructor meets a client that is at
            // work. With Target::None no attempt starts, and there would be no line to wait for.
            ASSERT_TRUE(capture.WaitForOut(kCreated, kGenerous));
        }
        auto destroyed = std::async(std::launch::async, [&] { client.reset(); });
        ASSERT_EQ(destroyed.wait_for(kGenerous), std::future_status::ready);
        if (c.target == Target::None) {
            EXPECT_TRUE(capture.All().empty());
        }
    }
}

TEST(WebSocketImplTest, OverlappingAttemptsNeverDeliverAMessageTwice) {
    test::LogCapture capture;
    // Every handshake takes several attempt periods, so attempts overlap and
    // more than one of them opens; each open connection greets at once, as a
    // device announcing its state would.
    WsTestServer::Options serverOptions;
    // 300 ms against a period of 50 ms leaves room for about six attempts before the first can
    // open. The delay occupies a server thread, so four threads let up to four handshakes overlap
    // instead of queueing.
    serverOptions.handshakeDelayMs = 300;
    serverOptions.threads = 4;
    serverOptions.greeting = "0000{\"Type\":\"LcdState\"}";
    WsTestServer server(serverOptions);
    Inbox inbox;
    WebSocketImpl client(FastOptions());
    inbox.Attach(client, false);
    client.Connect({"127.0.0.1", server.Port()});

    // The greeting of the adopted connection arrived, so the server counts that
    // one open: the client may see a handshake finish before the server does.
    ASSERT_TRUE(inbox.WaitForCount(1));
    // At least one surplus connection opened, and every connection but one was
    // closed by the client with going-away; the one left is the adopted one.
    ASSERT_TRUE(server.WaitUntil([](const auto& s) {
        // If four connections opened, for example, three must have left a close code and one
        // remains. The condition sees one consistent state, so the three numbers belong together.
        return s.opened >= 2 && s.openNow == 1 &&
               static_cast<int>(s.clientCloseCodes.size()) == s.opened - 1;
    }));
    for (int code : server.Snapshot().clientCloseCodes) {
        EXPECT_EQ(code, websocketpp::close::status::going_away);
    }

    server.SendToOpen("0000shot");
    ASSERT_TRUE(inbox.WaitForCount(2));
    // The surviving connection still drives the client: a send reaches it.
    client.SendText("ping");
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return !s.received.empty(); }));

    // Each connection that opened was sent the greeting, yet it appears once here: messages of the
    // surplus ones are not handed on.
    EXPECT_EQ(inbox.Calls(), (std::vector<Inbox::Call>{{"text", 0, serverOptions.greeting},
                                                       {"text", 0, "0000shot"}}));
    EXPECT_EQ(server.Snapshot().received, std::vector<std::string>{"ping"});
    EXPECT_EQ(capture.CountOut(kOpenLine), 1u);
}

TEST(WebSocketImplTest, SecondConnectStartsNothing) {
    test::LogCapture capture;
    WsTestServer first;
    WsTestServer second;
    {
        WebSocketImpl client;
        EXPECT_TRUE(client.Connect({"127.0.0.1", first.Port()}));
        EXPECT_FALSE(client.Connect({"127.0.0.1", second.Port()}));
        ASSERT_TRUE(first.WaitUntil([](const auto& s) { return s.opened == 1; }));
        ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
    }
    // Checked after the client is gone, so no later attempt can still reach the second server.
    EXPECT_EQ(second.Snapshot().opened, 0);
    EXPECT_EQ(capture.Err(),
              std::vector<std::string>{"> Connect ignored: already connecting to ws://127.0.0.1:" +
                                       std::to_string(first.Port()) + "/ws"});
}

TEST(WebSocketImplTest, SendTextGoesOutOnlyOnAConnection) {
    test::LogCapture capture;
    WsTestServer server;
    WebSocketImpl client;
    client.SendText("too early");  // no connection yet: dropped without a word
    EXPECT_TRUE(capture.All().empty());

    client.Connect({"127.0.0.1", server.Port()});
    // A send right after Connect could still find no connection and be dropped, so the test waits
    // for the client's own sign.
    ASSERT_TRUE(capture.WaitForOut(kNotifyLine, kGenerous));
    client.SendText("0002{}");
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return !s.received.empty(); }));
    EXPECT_EQ(server.Snapshot().received, std::vector<std::string>{"0002{}"});
    EXPECT_EQ(capture.CountOut("> OK sending message: 0002{}"), 1u);
}

TEST(WebSocketImplTest, SetTargetMovesTheNextAttempt) {
    test::LogCapture capture;
    WsTestServer server;
    test::ClosedPort closed;
    WebSocketImpl client(FastOptions());
    client.Connect({"127.0.0.1", closed.Port()});
    ASSERT_TRUE(capture.WaitForOut(kCreated, kGenerous));
    // Attempts already made went to the closed port; a later round picks up the new target. Only
    // address and port are given here, and the path stays "/ws".
    client.SetTarget("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.opened == 1; }));
    EXPECT_EQ(server.Snapshot().resources, std::vector<std::string>{"/ws"});
}

}  // namespace
}  // namespace sevrin
