/*
 * Checks TcpClient over real loopback sockets: its return values, the bytes on the wire and the
 * exact log lines for the ways a connection can start or end. Where a test creates LogCapture
 * after Connect, the connection line stays out of the comparison. Calls that may block run through
 * std::async, so that one that never wakes shows up as a wait that times out. A client can connect
 * again after Disconnect or a lost connection, but not after Shutdown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ClosedPort.h"
#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/SocketErrors.h"
#include "base/Log.h"
#include "platform/SocketApi.h"
#include "senders/TcpClient.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::LogCapture;
using test::LoopbackTcpServer;

// A numeric address, because Connect refuses names, "localhost" included.
const std::string kHost = "127.0.0.1";

// Makes text in which lost or repeated bytes show up. Steps of 7 alone would repeat every 26
// bytes, so a further step is added every 251 bytes: i = 1 gives 'h', and i = 251 gives (1757 + 1)
// % 26 = 16, which is 'q', where steps of 7 alone would give 'p'.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

TEST(TcpClientTest, ConnectFailuresLeaveTheClientClosedWithTheirLine) {
    LogCapture log;
    ClosedPort closed;
    TcpClient client;
    // Two rounds show that a failed attempt leaves the client ready for another one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(client.Connect(kHost, closed.Port()));
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_FALSE(client.Connect("localhost", closed.Port()));
    EXPECT_FALSE(client.Connect("127.0.0.256", closed.Port()));
    const std::string refused = std::to_string(test::ErrorConnectionRefused());
    // Compares the whole list in order: a refused connection reports the system's error number,
    // while an address that cannot be parsed is reported with its text.
    EXPECT_EQ(log.Err(), (std::vector<std::string>{
                             "Connect to server failed: " + refused,
                             "Connect to server failed: " + refused,
                             "Invalid server address: localhost",
                             "Invalid server address: 127.0.0.256",
                         }));
    EXPECT_TRUE(log.Out().empty());
    // Nothing to close: no line.
    client.Disconnect();
    EXPECT_TRUE(log.Out().empty());
}

TEST(TcpClientTest, ConnectWhileConnectedKeepsTheConnection) {
    LoopbackTcpServer server;
    LogCapture log;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    EXPECT_EQ(log.Out(), std::vector<std::string>{"Connected to server 127.0.0.1:" +
                                                  std::to_string(server.Port())});
    EXPECT_FALSE(client.Connect(kHost, server.Port()));
    EXPECT_EQ(log.Err(), std::vector<std::string>{"Already connected to server."});
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Send("ok", 2), 2);
    EXPECT_TRUE(server.WaitForBytes(2));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{"ok"});
}

TEST(TcpClientTest, NotConnectedSendAndReceiveFailWithTheirLine) {
    LogCapture log;
    TcpClient client;
    char buffer[16];
    EXPECT_EQ(client.Send("x", 1), -1);
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(log.Err(), std::vector<std::string>(2, "Not connected to server."));
}

TEST(TcpClientTest, ReceiveLeavesRoomForTheTerminator) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    ASSERT_TRUE(server.WaitForConnections(1));
    // At most 2047 bytes fit in one read, so 5000 bytes take at least three, for example 2047 +
    // 2047 + 906.
    const std::string sent = Pattern(5000);
    ASSERT_TRUE(server.SendToClient(sent));
    std::string received;
    // Filled with 'z' so that the zero checked after the first read can only come from Receive.
    std::vector<char> buffer(2048, 'z');
    while (received.size() < sent.size()) {
        const int n = client.Receive(buffer.data(), 2048);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 2047);
        EXPECT_EQ(buffer[n], '\0');
        received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, sent);
}

TEST(TcpClientTest, PeerCloseEndsTheConnectionWithBothLines) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    ASSERT_TRUE(server.WaitForConnections(1));
    LogCapture log;
    server.CloseClient();
    char buffer[64];
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(log.Out(),
              (std::vector<std::string>{"Server disconnected.", "Disconnected from server."}));
    // Already closed: Disconnect says nothing more.
    client.Disconnect();
    EXPECT_EQ(log.Out().size(), 2u);
    EXPECT_TRUE(log.Err().empty());
}

TEST(TcpClientTest, PeerResetEndsTheConnectionWithTheErrorNumber) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    ASSERT_TRUE(server.WaitForConnections(1));
    LogCapture log;
    server.ResetClient();
    char buffer[64];
    EXPECT_LT(client.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(client.IsConnected());
    // All() keeps the order across both outputs and marks error lines with "E: ", so this also
    // requires the error to come before the disconnect line.
    EXPECT_EQ(log.All(), (std::vector<std::string>{
                             "E: Recv failed: " + std::to_string(test::ErrorConnectionReset()),
                             "Disconnected from server."}));
}

TEST(TcpClientTest, DisconnectLogsOnceAndTheClientCanConnectAgain) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    LogCapture log;
    client.Disconnect();
    client.Disconnect();
    EXPECT_EQ(log.Out(), std::vector<std::string>{"Disconnected from server."});
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    EXPECT_EQ(client.Send("again", 5), 5);
    EXPECT_TRUE(server.WaitUntil([](const std::vector<std::string>& c) {
        return c.size() == 2 && c[0].empty() && c[1] == "again";
    }));
}

TEST(TcpClientTest, ZeroBytesPutNothingOnTheWire) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    EXPECT_EQ(client.Send("ignored", 0), 0);
    // Bytes arrive in order, so "ignored" would stand before the x had it gone out.
    EXPECT_EQ(client.Send("x", 1), 1);
    ASSERT_TRUE(server.WaitForBytes(1));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{"x"});
}

// A readiness update that a new connection's greeting already carried must
// not reach the simulator twice.
TEST(TcpClientTest, AMessageNoLongerWantedCountsAsSentWithoutGoingOut) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port(), [] { return std::string("g"); }));
    bool announced = false;
    // The last argument is asked whether the message is still wanted. On false, Send returns the
    // full length as if it had gone out, but the announcement is not made.
    EXPECT_EQ(client.Send("r", 1, [&] { announced = true; }, [] { return false; }), 1);
    EXPECT_FALSE(announced);
    // Gives the wait below something to end on: a stray "r" would show up between the g and the x.
    EXPECT_EQ(client.Send("x", 1, {}, [] { return true; }), 1);
    ASSERT_TRUE(server.WaitForBytes(2));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{"gx"});
}

TEST(TcpClientTest, ALargeMessageArrivesWhole) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    // Far beyond the socket buffers, so the system accepts it in parts.
    const std::string message = Pattern(8 * 1024 * 1024 + 3);
    // Send has to go on after each partly accepted piece and returns the full length only at the
    // end.
    EXPECT_EQ(client.Send(message.data(), static_cast<int>(message.size())),
              static_cast<int>(message.size()));
    ASSERT_TRUE(server.WaitForBytes(message.size(), 30s));
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print two texts of 8 MiB.
    EXPECT_TRUE(server.Connections().back() == message);
}

TEST(TcpClientTest, MessagesFromSeveralThreadsNeverInterleave) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    constexpr int kThreads = 3;
    constexpr int kMessages = 20;
    constexpr std::size_t kSize = 300 * 1024;  // several socket buffers each
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, t] {
            const std::string message(kSize, static_cast<char>('A' + t));
            for (int i = 0; i < kMessages; ++i) {
                client.Send(message.data(), static_cast<int>(message.size()));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const std::size_t total = kThreads * kMessages * kSize;
    ASSERT_TRUE(server.WaitForBytes(total, 30s));
    const std::string received = server.Connections().back();
    ASSERT_EQ(received.size(), total);
    // Which thread gets in first is open, so each block is compared with its own first letter. A
    // message split by another one would leave a block with two letters.
    for (std::size_t at = 0; at < total; at += kSize) {
        EXPECT_EQ(received.compare(at, kSize, std::string(kSize, received[at])), 0)
            << "message at " << at << " is mixed";
    }
}

// On POSIX systems a write to a broken connection raises SIGPIPE, which ends the process by
// default; reaching the checks shows that this does not happen here.
TEST(TcpClientTest, SendingToAVanishedPeerDisconnectsWithoutKillingTheProcess) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    ASSERT_TRUE(server.WaitForConnections(1));
    server.Stop(true);
    LogCapture log;
    // The first sends may still be accepted locally; the reset surfaces soon.
    const std::string chunk(64 * 1024, 'x');
    // Bounded at 1000 chunks of 64 KiB, so that a loss that goes unnoticed fails the test instead
    // of looping forever.
    for (int i = 0; i < 1000 && client.IsConnected(); ++i) {
        client.Send(chunk.data(), static_cast<int>(chunk.size()));
    }
    EXPECT_FALSE(client.IsConnected());
    const std::vector<std::string> err = log.Err();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0] == "Send failed: " + std::to_string(test::ErrorConnectionReset()) ||
                err[0] == "Send failed: " + std::to_string(test::ErrorBrokenPipe()))
        << err[0];
    EXPECT_EQ(log.Out(), std::vector<std::string>{"Disconnected from server."});
}

TEST(TcpClientTest, DisconnectWakesABlockedReceiveQuietly) {
    LoopbackTcpServer server;
    TcpClient client;
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    LogCapture log;
    std::atomic<bool> inReceive{false};
    auto receiver = std::async(std::launch::async, [&] {
        char buffer[64];
        // Set before the call, so Disconnect may still win the race; Receive then refuses with -1
        // and logs the line removed below.
        inReceive = true;
        return client.Receive(buffer, sizeof(buffer));
    });
    while (!inReceive) std::this_thread::yield();
    client.Disconnect();
    ASSERT_EQ(receiver.wait_for(10s), std::future_status::ready);
    EXPECT_LE(receiver.get(), 0);
    // Woken in the receive, or too late to start one: neither is a peer
    // close or an error, so our own line is the only one beside the refusal.
    std::vector<std::string> lines = log.All();
    lines.erase(std::remove(lines.begin(), lines.end(), "E: Not connected to server."),
                lines.end());
    EXPECT_EQ(lines, std::vector<std::string>{"Disconnected from server."});
}

// Large enough to fill both socket buffers of a peer that reads nothing.
const std::string& Flood() {
    static const std::string flood = Pattern(32 * 1024 * 1024);
    return flood;
}

TEST(TcpClientTest, ASendThatMakesNoProgressEndsTheConnectionAndAllowsANewOne) {
    LoopbackTcpServer server(0, LoopbackTcpServer::Reading::Never);
    TcpClient client;  // with the default stall timeout
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    LogCapture log;
    auto sending = std::async(std::launch::async, [&] {
        return client.Send(Flood().data(), static_cast<int>(Flood().size()));
    });
    // A future from std::async waits in its destructor, so failing the assertion right here would
    // leave the test stuck on a send that never returns.
    const bool returned = sending.wait_for(60s) == std::future_status::ready;
    if (!returned) client.Disconnect();  // frees the caller of a send that never gives up
    ASSERT_TRUE(returned) << "the send blocked for good";
    // Part of the message may already be in the socket buffers. The rest can no longer follow, so
    // the connection is given up instead of being used for the next message.
    EXPECT_EQ(sending.get(), -1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(log.Err(), std::vector<std::string>{
                             "Send stalled: no progress for 2000 ms on 127.0.0.1:" +
                             std::to_string(server.Port()) + ", dropping the connection"});
    EXPECT_EQ(log.Out(), std::vector<std::string>{"Disconnected from server."});
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    EXPECT_TRUE(server.WaitForConnections(2));
}

TEST(TcpClientTest, DisconnectWakesAStalledSendQuietly) {
    LoopbackTcpServer server(0, LoopbackTcpServer::Reading::Never);
    TcpClient client;
    client.SetSendStallTimeout(std::chrono::hours(1));  // only the wake-up can end it
    ASSERT_TRUE(client.Connect(kHost, server.Port()));
    LogCapture log;
    std::atomic<bool> inSend{false};
    auto sending = std::async(std::launch::async, [&] {
        // The callback runs before the send has finished, since the peer reads nothing and this
        // send cannot finish; inSend thus tells that it is under way.
        return client.Send(Flood().data(), static_cast<int>(Flood().size()),
                           [&inSend] { inSend = true; });
    });
    while (!inSend) std::this_thread::yield();
    std::this_thread::sleep_for(200ms);  // let it fill the buffers; the test holds either way
    client.Disconnect();
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(sending.get(), -1);
    // Neither "Send stalled" nor "Send failed" may appear: an end asked for by the caller is not
    // an error.
    EXPECT_EQ(log.All(), std::vector<std::string>{"Disconnected from server."});
}

// The greeting is the first thing on the wire even when another thread sends
// while it is being made: that message waits for it instead of going first.
TEST(TcpClientTest, AMessageRacingTheGreetingGoesAfterIt) {
    LoopbackTcpServer server;
    TcpClient client;
    LogCapture log;
    // Must live outside the greeting callback: a future from std::async waits in its destructor,
    // and the racing send cannot finish until the callback has returned, so a local one would
    // deadlock.
    std::future<int> racing;
    const bool connected = client.Connect(kHost, server.Port(), [&] {
        racing = std::async(std::launch::async, [&] {
            return client.Send("shot", 4, [] { Log::Out("shot goes out"); });
        });
        std::this_thread::sleep_for(100ms);  // gives the racing send every chance to go first
        Log::Out("greeting goes out");
        return std::string("HELLO");
    });
    ASSERT_TRUE(connected);
    ASSERT_EQ(racing.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(racing.get(), 4);
    ASSERT_TRUE(server.WaitForBytes(9));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{"HELLOshot"});
    EXPECT_EQ(log.Out(), (std::vector<std::string>{
                             "Connected to server 127.0.0.1:" + std::to_string(server.Port()),
                             "greeting goes out", "shot goes out"}));
}

TEST(TcpClientTest, AGreetingThatCannotGoOutEndsItsConnection) {
    LoopbackTcpServer server(0, LoopbackTcpServer::Reading::Never);
    TcpClient client;
    // Set before Connect, because the greeting is sent inside that call and is bound by the same
    // timeout.
    client.SetSendStallTimeout(100ms);
    LogCapture log;
    // The connection itself is made; Connect still returns false, as a connection without its
    // whole greeting is not kept.
    EXPECT_FALSE(client.Connect(kHost, server.Port(), [] { return Flood(); }));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(log.Err(), std::vector<std::string>{
                             "Send stalled: no progress for 100 ms on 127.0.0.1:" +
                             std::to_string(server.Port()) + ", dropping the connection"});
}

TEST(TcpClientTest, AGreetingThatCannotBeBuiltEndsItsConnectionAndTheNextOneWorks) {
    LoopbackTcpServer server;
    TcpClient client;
    LogCapture log;
    const std::string port = std::to_string(server.Port());
    // The return type is spelled out because a body that only throws would be deduced as void.
    EXPECT_FALSE(client.Connect(kHost, server.Port(), []() -> std::string {
        throw std::runtime_error("no key");
    }));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(log.Err(), std::vector<std::string>{"Greeting for 127.0.0.1:" + port +
                                                  " could not be built: no key"});
    // Nothing was left holding the connection.
    EXPECT_TRUE(client.Connect(kHost, server.Port(), [] { return std::string("HELLO"); }));
    ASSERT_TRUE(server.WaitForBytes(5));
    EXPECT_EQ(server.Connections().back(), "HELLO");
}

TEST(TcpClientTest, ShutdownRefusesLaterConnectsSilently) {
    LoopbackTcpServer server;
    TcpClient client;
    client.Shutdown();
    LogCapture log;
    // Unlike after Disconnect, the client stays closed for good, and calls that would otherwise
    // log a line say nothing.
    EXPECT_FALSE(client.Connect(kHost, server.Port()));
    char buffer[8];
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), -1);
    EXPECT_TRUE(log.All().empty());
    EXPECT_EQ(server.Connections().size(), 0u);
}

TEST(TcpClientTest, ShutdownAbortsAConnectThatHangs) {
    // A listener that never accepts: once its queue is full, further
    // connection requests go unanswered and a connect waits for minutes.
    const platform::SocketHandle listening = platform::OpenTcpSocket();
    ASSERT_TRUE(platform::Bind(listening, platform::Endpoint4{0x7f000001, 0}));
    ASSERT_TRUE(platform::Listen(listening, 0));
    const int port = platform::LocalPort(listening);
    LogCapture log;
    // Keeps the connected clients alive so that they go on filling the listener's queue.
    std::vector<std::unique_ptr<TcpClient>> fillers;
    bool aborted = false;
    // How many connections the queue takes differs between systems, so clients are added until one
    // hangs, eight at most.
    for (int i = 0; i < 8 && !aborted; ++i) {
        // Declared before attempt, so attempt is destroyed first and waits for its thread before
        // the client can go away.
        auto client = std::make_unique<TcpClient>();
        auto attempt = std::async(std::launch::async,
                                  [c = client.get(), port] { return c->Connect(kHost, port); });
        if (attempt.wait_for(1s) == std::future_status::ready) {
            ASSERT_TRUE(attempt.get());
            fillers.push_back(std::move(client));
            continue;
        }
        // This one hangs: stopping the client must end the attempt at once.
        client->Shutdown();
        ASSERT_EQ(attempt.wait_for(30s), std::future_status::ready);
        EXPECT_FALSE(attempt.get());
        aborted = true;
    }
    EXPECT_TRUE(aborted) << "the listener never stopped answering";
    for (const std::string& line : log.Err()) {
        // rfind with position 0 asks whether the line starts with the text. An attempt ended by
        // Shutdown is not a failed connect and must not be reported as one.
        EXPECT_EQ(line.rfind("Connect to server failed", 0), std::string::npos) << line;
    }
    fillers.clear();
    platform::CloseSocket(listening);
}

}  // namespace
}  // namespace sevrin
