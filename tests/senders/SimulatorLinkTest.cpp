/*
 * Checks how SimulatorLink connects, greets, sends, receives and reconnects, against a loopback
 * listener that the tests can close, stop and start again. The link works in the background, so
 * the tests wait for a condition before they go on instead of relying on timing. The listener
 * keeps the bytes of each connection apart, which lets a test tell what went out before and after
 * a reconnect. Received collects what the link hands to its receive handler and lets the test
 * thread wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/PollUntil.h"
#include "senders/SimulatorLink.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::LoopbackTcpServer;
using test::PollUntil;

// Short periods so that reconnecting is quick; the port is the test's own.
SimulatorLinkOptions LinkTo(uint16_t port) {
    SimulatorLinkOptions options = SimulatorLinkOptions::ToPort(port);
    options.reconnectPeriod = 50ms;
    options.idleSleep = 10ms;
    return options;
}

// Gives up after 10 s and returns false. Just after a drop the link may still report the old
// connection, so a caller that expects a reconnect waits for the listener's next connection first.
bool WaitConnected(const SimulatorLink& link, bool connected = true) {
    return PollUntil([&] { return link.IsConnected() == connected; }, 10s);
}

// Every chunk the receive handler was given, with its new-connection flag.
class Received {
public:
    struct Chunk {
        std::string bytes;
        bool newConnection;
        bool operator==(const Chunk& other) const {
            return bytes == other.bytes && newConnection == other.newConnection;
        }
    };

    // The handler keeps a pointer to this object, so a Received must outlive the link it is given
    // to. The tests declare it before the link, which is therefore destroyed first.
    SimulatorLink::ReceivedHandler Handler() {
        return [this](const char* data, int length, bool newConnection) {
            {
                // The handler runs on the link's receive thread while the test thread waits or
                // reads.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_chunks.push_back(
                    {std::string(data, static_cast<std::size_t>(length)), newConnection});
                m_text.append(data, static_cast<std::size_t>(length));
            }
            m_changed.notify_all();
        };
    }
    // Waits until everything received, run together, is the text.
    bool WaitForText(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Compares the whole text, so extra bytes make the wait time out just as missing ones do.
        return m_changed.wait_for(lock, 10s, [&] { return m_text == text; });
    }
    std::vector<Chunk> Chunks() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_chunks;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Chunk> m_chunks;
    std::string m_text;
};

void PrintTo(const Received::Chunk& chunk, std::ostream* os) {
    *os << '"' << chunk.bytes << (chunk.newConnection ? "\" (new connection)" : "\"");
}

TEST(SimulatorLinkTest, ConnectsAndSendsEachMessageWithItsLine) {
    LogCapture log;
    LoopbackTcpServer server;
    SimulatorLink link;
    link.Start(LinkTo(server.Port()));
    ASSERT_TRUE(WaitConnected(link));
    ASSERT_TRUE(
        log.WaitForOut("Connected to server 127.0.0.1:" + std::to_string(server.Port()), 10s));
    link.Send("first;", "the first goes out");
    link.Send("second;");
    // TCP keeps no message borders, so the two sends arrive as one run of bytes in sending order.
    const std::string both = "first;second;";
    ASSERT_TRUE(server.WaitForBytes(both.size()));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{both});
    EXPECT_EQ(log.CountOut("the first goes out"), 1u);
}

TEST(SimulatorLinkTest, ReconnectsAfterTheSimulatorDropsOrGoesAway) {
    LogCapture log;
    LoopbackTcpServer server;
    SimulatorLink link;
    link.Start(LinkTo(server.Port()));
    ASSERT_TRUE(WaitConnected(link));
    ASSERT_TRUE(server.WaitForConnections(1));  // accepted, so that it can be closed

    // The simulator ends the connection but keeps listening.
    server.CloseClient();
    ASSERT_TRUE(server.WaitForConnections(2));
    ASSERT_TRUE(WaitConnected(link));
    link.Send("second");
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == "second"; }));

    // The simulator goes away: what is sent meanwhile is dropped, line and all.
    server.Stop();
    ASSERT_TRUE(WaitConnected(link, false));
    // This line shows that a reconnect has already failed, so the next message is sent while there
    // is no connection.
    ASSERT_TRUE(log.WaitForErr("Connect to server failed: ", 10s));
    link.Send("lost", "never written");
    // The link still holds the port from its options, so the listener has to come back on the same
    // one.
    server.Start();
    ASSERT_TRUE(server.WaitForConnections(3));
    ASSERT_TRUE(WaitConnected(link));
    link.Send("third");
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 3 && c[2] == "third"; }));
    // Had the lost message been kept for the next connection, its text would stand between the
    // two.
    EXPECT_EQ(server.AllReceived(), "secondthird");
    EXPECT_EQ(log.CountOut("never written"), 0u);
}

TEST(SimulatorLinkTest, EveryConnectionStartsWithItsOwnGreeting) {
    LogCapture log;
    LoopbackTcpServer server;
    // Counted up on the link's thread when it makes a greeting, hence the atomic.
    std::atomic<int> greetings{0};
    SimulatorLink link;
    link.Start(LinkTo(server.Port()),
               [&greetings] { return "hello " + std::to_string(++greetings) + ";"; });
    ASSERT_TRUE(WaitConnected(link));
    link.Send("one");
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 1 && c[0] == "hello 1;one"; }));

    server.CloseClient();
    ASSERT_TRUE(server.WaitForConnections(2));
    ASSERT_TRUE(WaitConnected(link));
    link.Send("two");
    // The 2 shows that the greeting is made anew for the second connection and not repeated from
    // the first.
    ASSERT_TRUE(server.WaitUntil(
        [](const std::vector<std::string>& c) { return c.size() == 2 && c[1] == "hello 2;two"; }));
    EXPECT_EQ(server.Connections()[0], "hello 1;one");
}

TEST(SimulatorLinkTest, ReceivedChunksMarkTheFirstOfEachConnection) {
    LogCapture log;
    LoopbackTcpServer server;
    Received received;
    SimulatorLink link;
    link.Start(LinkTo(server.Port()), {}, received.Handler());
    ASSERT_TRUE(WaitConnected(link));
    // The system can complete a connection before the listener accepts it; until then there is no
    // client to send to.
    ASSERT_TRUE(PollUntil([&] { return server.HasClient(); }, 10s));

    // Each waited for, so that the two cannot arrive as one chunk.
    ASSERT_TRUE(server.SendToClient("one"));
    ASSERT_TRUE(received.WaitForText("one"));
    ASSERT_TRUE(server.SendToClient("two"));
    ASSERT_TRUE(received.WaitForText("onetwo"));

    server.CloseClient();
    ASSERT_TRUE(server.WaitForConnections(2));
    ASSERT_TRUE(PollUntil([&] { return server.HasClient(); }, 10s));
    ASSERT_TRUE(server.SendToClient("three"));
    ASSERT_TRUE(received.WaitForText("onetwothree"));

    // The flag belongs to the connection, not to the handler: "two" on the same connection has
    // false, and "three" after the reconnect has true again.
    const std::vector<Received::Chunk> expected = {{"one", true}, {"two", false}, {"three", true}};
    EXPECT_EQ(received.Chunks(), expected);
}

TEST(SimulatorLinkTest, StopsPromptlyWhileConnectedAndWhileAway) {
    LogCapture log;
    LoopbackTcpServer server;
    // A reconnect period far longer than the wait below: only a prompt wake
    // passes. The receive loop is left blocked in its read.
    SimulatorLinkOptions options = LinkTo(server.Port());
    options.reconnectPeriod = 10min;
    Received received;

    // Held by pointer so that reset() can run the destructor on another thread, where a hang turns
    // into a failed wait.
    auto link = std::make_unique<SimulatorLink>();
    link->Start(options, {}, received.Handler());
    ASSERT_TRUE(server.WaitForConnections(1));
    ASSERT_TRUE(server.SendToClient("read"));
    ASSERT_TRUE(received.WaitForText("read"));
    auto closed = std::async(std::launch::async, [&] { link.reset(); });
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(server.WaitForNoClient());

    // Both loops asleep while nothing listens.
    server.Stop();
    // Now the idle sleep is long too; in the first half only the reconnect period was.
    options.idleSleep = 10min;
    link = std::make_unique<SimulatorLink>();
    link->Start(options);
    ASSERT_TRUE(log.WaitForErr("Connect to server failed", 10s));
    closed = std::async(std::launch::async, [&] { link.reset(); });
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace sevrin
