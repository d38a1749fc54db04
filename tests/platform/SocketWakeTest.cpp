/*
 * Runs the socket wrappers against real loopback sockets. The wake tests start a blocking call on
 * a second thread, shut its socket down from the test thread and demand that the call returns
 * within a generous time; sockets are closed only after that. The other tests check that a receive
 * shutdown leaves sending intact, that a datagram too big for the buffer is reported and dropped,
 * and that IPv4 text converts to a number and back. Ports are chosen by the system and read back
 * with LocalPort, so no fixed port has to be free.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/SocketApi.h"

// Every component stops a thread blocked in a socket call by shutting the
// socket down, then joins it, then closes the socket. These cases hold each
// blocking call to that on the platform at hand.
namespace sevrin::platform {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7f000001;
// Only a hang runs into it.
constexpr auto kGenerous = 20s;

// A listening socket on a free loopback port with one connection accepted.
struct ConnectedPair {
    SocketHandle listening = kInvalidSocket;
    SocketHandle client = kInvalidSocket;
    SocketHandle server = kInvalidSocket;

    // Returns at the first failure and leaves server invalid, which is what Ok() looks at. One
    // thread is enough for both ends: the listening socket's backlog completes the connection, so
    // Connect returns before Accept is called.
    ConnectedPair() {
        listening = OpenTcpSocket();
        if (!Bind(listening, Endpoint4{kLoopback, 0}) || !Listen(listening, 4)) return;
        client = OpenTcpSocket();
        if (!Connect(client, Endpoint4{kLoopback, LocalPort(listening)})) return;
        server = Accept(listening);
    }
    // Also cleans up after a constructor that gave up halfway, since handles not yet opened are
    // still invalid. The pair owns its sockets, so a test must not close them itself; a copied
    // pair would close them twice.
    ~ConnectedPair() {
        for (SocketHandle s : {listening, client, server}) {
            if (s != kInvalidSocket) CloseSocket(s);
        }
    }
    bool Ok() const { return server != kInvalidSocket; }
};

// A case works in two steps: arrange runs on the test thread and prepares the sockets, and the
// callable it returns runs on the second thread. Results are brought down to a long so that one
// loop can judge every kind of call.
struct WakeCase {
    const char* what;
    // Sets up the sockets; returns the blocking call and the socket to shut.
    std::function<std::function<long()>(ConnectedPair&, SocketHandle& udp, SocketHandle& shut)>
        arrange;
    // What the woken call must have returned.
    std::function<bool(long)> expected;
};

TEST(SocketWakeTest, ShuttingASocketDownWakesTheCallBlockedOnIt) {
    const std::vector<WakeCase> cases = {
        {"UDP receive on an unconnected socket",
         [](ConnectedPair&, SocketHandle& udp, SocketHandle& shut) -> std::function<long()> {
             // Handed out through the reference because the pair does not own it; the loop closes
             // it once the call has ended.
             udp = OpenUdpSocket();
             EXPECT_TRUE(BindAnyAddress(udp, 0));
             shut = udp;
             // The handle is captured by value, since the call runs after arrange has returned.
             return [s = udp] {
                 char buffer[64];
                 Endpoint4 from;
                 return ReceiveDatagram(s, buffer, sizeof(buffer), from);
             };
         },
         [](long n) { return n <= 0; }},
        {"accept on a listening socket",
         [](ConnectedPair& pair, SocketHandle&, SocketHandle& shut) -> std::function<long()> {
             shut = pair.listening;
             return [s = pair.listening] {
                 // A handle is no count, so the outcome is mapped: -1 for no connection, 1 for one
                 // that came in unexpectedly, which is closed at once.
                 const SocketHandle c = Accept(s);
                 if (c == kInvalidSocket) return -1L;
                 CloseSocket(c);
                 return 1L;
             };
         },
         [](long n) { return n == -1; }},
        {"stream receive with nothing sent",
         [](ConnectedPair& pair, SocketHandle&, SocketHandle& shut) -> std::function<long()> {
             shut = pair.server;
             return [s = pair.server] {
                 char buffer[64];
                 return ReceiveSome(s, buffer, sizeof(buffer));
             };
         },
         [](long n) { return n <= 0; }},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair for each case, as a socket that was shut down is of no use to the next one.
        ConnectedPair pair;
        ASSERT_TRUE(pair.Ok()) << "no loopback connection, error " << LastSocketError();
        SocketHandle udp = kInvalidSocket;
        SocketHandle shut = kInvalidSocket;
        const std::function<long()> call = c.arrange(pair, udp, shut);
        // Without launch::async the call could be deferred: wait_for would then report deferred,
        // and nothing would block until get().
        auto result = std::async(std::launch::async, call);
        // Give the call a moment to block; it must end either way.
        EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout) << "returned unprompted";
        ShutdownBoth(shut);
        ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready) << "still blocked";
        EXPECT_TRUE(c.expected(result.get()));
        // Only after get() has shown the call to be over: a handle closed earlier could be reused
        // while the other thread still works with it.
        if (udp != kInvalidSocket) CloseSocket(udp);
    }
}

TEST(SocketWakeTest, ReceiveShutdownEndsTheReceiveButNotTheSending) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.Ok()) << "no loopback connection, error " << LastSocketError();
    auto blocked = std::async(std::launch::async, [&] {
        char buffer[64];
        return ReceiveSome(pair.server, buffer, sizeof(buffer));
    });
    // There is no pause before this on purpose of the check: whether the receive is already
    // blocked or starts only afterwards, it has to return 0.
    ShutdownReceive(pair.server);
    ASSERT_EQ(blocked.wait_for(kGenerous), std::future_status::ready) << "still blocked";
    EXPECT_EQ(blocked.get(), 0);

    const std::string text = "still going";
    ASSERT_EQ(SendSome(pair.server, text.data(), text.size()), static_cast<long>(text.size()));
    std::string got;
    char buffer[64];
    // TCP keeps no message boundaries, so the 11 bytes may arrive in several pieces.
    while (got.size() < text.size()) {
        const long n = ReceiveSome(pair.client, buffer, sizeof(buffer));
        ASSERT_GT(n, 0) << "error " << LastSocketError();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, text);
}

TEST(SocketWakeTest, OversizedDatagramIsDroppedAndTheNextOneArrivesWhole) {
    const SocketHandle receiver = OpenUdpSocket();
    const SocketHandle sender = OpenUdpSocket();
    ASSERT_TRUE(Bind(receiver, Endpoint4{kLoopback, 0}));
    const Endpoint4 to{kLoopback, LocalPort(receiver)};
    // 100 bytes against the 16-byte buffer below, while "fits" needs only 4. Both are queued
    // before the first receive, so the big one is met first.
    const std::string big(100, 'x');
    const std::string small = "fits";
    ASSERT_EQ(SendDatagram(sender, big.data(), big.size(), to), static_cast<long>(big.size()));
    ASSERT_EQ(SendDatagram(sender, small.data(), small.size(), to),
              static_cast<long>(small.size()));

    char buffer[16];
    Endpoint4 from;
    EXPECT_EQ(ReceiveDatagram(receiver, buffer, sizeof(buffer), from), -1);
    // Read straight after the failed call, before another socket call can replace the error.
    EXPECT_EQ(LastSocketError(), MessageTooLongError());
    // The sender is filled in even though the datagram itself is lost.
    EXPECT_EQ(from.address, kLoopback);
    const long n = ReceiveDatagram(receiver, buffer, sizeof(buffer), from);
    ASSERT_EQ(n, static_cast<long>(small.size())) << "error " << LastSocketError();
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), small);
    // The sender was never bound explicitly; its first send gave it the port compared here.
    EXPECT_EQ(from.port, LocalPort(sender));
    CloseSocket(receiver);
    CloseSocket(sender);
}

TEST(SocketWakeTest, DottedLiteralsAreParsedStrictlyAndFormattedBack) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true, 0x7f000001},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xffffffff},
        {"10.42.0.255", true, 0x0a2a00ff},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"01.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1..3.4", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker no accepted case produces, so a refused text that still writes to the output is
        // noticed.
        uint32_t address = 0xdeadbeef;
        EXPECT_EQ(ParseIPv4Literal(c.text, address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address, c.address);
            // The exact text can be expected back because accepted octets have one spelling: "01"
            // is refused.
            EXPECT_EQ(FormatIPv4(address), c.text);
        } else {
            EXPECT_EQ(address, 0xdeadbeefu) << "changed on failure";
        }
    }
}

}  // namespace
}  // namespace sevrin::platform
