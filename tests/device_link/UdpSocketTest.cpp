/*
 * Runs UdpSocket against real datagrams on the loopback interface and checks what it sends,
 * delivers and logs. Peer plays the far end with a plain socket, while Bodies gathers what the
 * handler is given on the receive thread, so that the test thread can wait for a marker and then
 * compare everything at once. Ports are picked by the system and read back, so no fixed port has
 * to be free. Where a LogCapture is present, the exact lines, or their absence, are part of the
 * check.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_link/UdpSocket.h"
#include "fixtures/LogCapture.h"
#include "fixtures/SocketErrors.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

// Bounds only a failing wait; a passing one returns as soon as its condition holds, so the length
// costs nothing in normal runs.
constexpr auto kGenerous = 20s;
const uint32_t kLoopback = 0x7F000001;

// A plain UDP socket on a free port: the device's side of the exchange.
class Peer {
public:
    Peer() {
        m_socket = platform::OpenUdpSocket();
        platform::BindAnyAddress(m_socket, 0);
        m_port = platform::LocalPort(m_socket);
    }
    ~Peer() {
        platform::ShutdownBoth(m_socket);
        platform::CloseSocket(m_socket);
    }
    uint16_t Port() const { return m_port; }

    void SendTo(uint16_t port, const std::string& data) {
        // ASSERT_EQ needs a function that returns void, and on failure it leaves SendTo only, not
        // the calling test.
        ASSERT_EQ(platform::SendDatagram(m_socket, data.data(), data.size(),
                                         platform::Endpoint4{kLoopback, port}),
                  static_cast<long>(data.size()));
    }
    // One datagram, or nothing (an empty optional-like false) after the
    // timeout; a shutdown wakes the blocked receive in that case.
    bool Receive(std::string& data, platform::Endpoint4& from) {
        // The receive blocks, so it runs on its own thread, where the wait for it can be bounded.
        // The task writes to from by reference, and the caller may read it once get has returned.
        auto received = std::async(std::launch::async, [&] {
            char buffer[2048];
            const long n = platform::ReceiveDatagram(m_socket, buffer, sizeof(buffer), from);
            // A failed receive gives an empty string and still counts as finished, so callers
            // compare the data as well as the return value.
            return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
        });
        if (received.wait_for(kGenerous) != std::future_status::ready) {
            // The future's destructor waits for the task, so without this shutdown the return
            // itself would block.
            platform::ShutdownBoth(m_socket);
            received.wait();
            return false;
        }
        data = received.get();
        return true;
    }

private:
    platform::SocketHandle m_socket;
    uint16_t m_port = 0;
};

// Collects what the handler was given.
class Bodies {
public:
    UdpSocket::Handler Handler() {
        // The returned function keeps a pointer to this object, so a Bodies must outlive the
        // socket's use of it. Body and source are stored under one lock, which keeps the two
        // vectors the same length and in step.
        return [this](std::string body, std::string sourceIp) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bodies.push_back(std::move(body));
                m_sources.push_back(std::move(sourceIp));
            }
            m_changed.notify_all();
        };
    }
    // Waits for a body equal to the marker, which the test sends last.
    bool WaitFor(const std::string& marker) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only the last body is compared, so a datagram handled after the marker would hide it.
        // The condition is checked before the first sleep, so a marker that has already arrived
        // ends the wait at once.
        return m_changed.wait_for(lock, kGenerous,
                                  [&] { return !m_bodies.empty() && m_bodies.back() == marker; });
    }
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bodies;
    }
    std::vector<std::string> Sources() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sources;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_sources;
};

TEST(UdpSocketTest, ExtractBodyDropsThePrefixAndStopsAtTheFirstZero) {
    struct Case {
        std::string datagram;
        bool hasBody;
        std::string body;
    };
    // The first four bytes are the prefix. A zero at index 3, as in the six bytes of "abc\0{}",
    // leaves the prefix incomplete and gives no body; at index 4, as in "abcd\0{}", it gives an
    // empty body that still counts as one. Strings with an inner zero state their length, because
    // the constructor would otherwise stop at that zero.
    const Case cases[] = {
        {"0123{\"Type\":\"RetDevLiveEth\"}", true, "{\"Type\":\"RetDevLiveEth\"}"},
        {"x\x01 z{}", true, "{}"},  // the prefix is never inspected
        {std::string("0010{\"a\":\0\"b\"}", 14), true, "{\"a\":"},
        {"0000", true, ""},
        {"", false, ""},
        {"abc", false, ""},
        {std::string("ab\0d{}", 6), false, ""},
        {std::string("abc\0{}", 6), false, ""},
        {std::string("abcd\0{}", 7), true, ""},
    };
    for (const Case& c : cases) {
        std::string body = "untouched";
        EXPECT_EQ(UdpSocket::ExtractBody(c.datagram.data(), c.datagram.size(), body), c.hasBody)
            << c.datagram;
        if (c.hasBody) {
            EXPECT_EQ(body, c.body) << c.datagram;
        }
    }
}

TEST(UdpSocketTest, SendsExactlyTheGivenBytesToTheDestinationPort) {
    test::LogCapture capture;
    Peer device;
    UdpSocketOptions options;
    options.destPort = device.Port();
    UdpSocket socket("127.0.0.1", 0, options);
    ASSERT_NE(socket.BoundPort(), 0);

    const std::string request = "0024{\"Type\":\"GetDevLiveEth\"}";
    socket.Send(request);
    std::string data;
    platform::Endpoint4 from;
    ASSERT_TRUE(device.Receive(data, from));
    EXPECT_EQ(data, request);
    // Four bytes of prefix and 24 of JSON; no terminating zero is sent.
    EXPECT_EQ(data.size(), 28u);
    EXPECT_EQ(from.port, socket.BoundPort());  // replies come back to the bound port
    EXPECT_TRUE(capture.All().empty());
}

TEST(UdpSocketTest, DeliversBodiesWithTheirSourceAndSurvivesBadDatagrams) {
    test::LogCapture capture;
    Peer device;
    Bodies bodies;
    UdpSocket socket("127.0.0.1", 0);
    socket.SetHandler(bodies.Handler());

    const std::string reply = "{\"Type\":\"RetDevLiveEth\",\"Data\":{\"IP\":\"127.0.0.1\"}}";
    device.SendTo(socket.BoundPort(), "0123" + reply);
    device.SendTo(socket.BoundPort(), "ab");                                // no body: dropped
    device.SendTo(socket.BoundPort(), std::string("a\0cd{}", 6));           // no body: dropped
    device.SendTo(socket.BoundPort(), std::string("0009{\"a\"\0:1}", 12));  // cut at the 0
    device.SendTo(socket.BoundPort(), "0000" + std::string(1019, 'x'));     // 1023 bytes: whole
    device.SendTo(socket.BoundPort(), std::string(1024, 'y'));  // too large: a failed receive
    device.SendTo(socket.BoundPort(), "0000end");
    // The marker is sent last, so once it arrives the datagrams meant to be dropped have had their
    // chance to show up.
    ASSERT_TRUE(bodies.WaitFor("end"));

    EXPECT_EQ(bodies.All(),
              (std::vector<std::string>{reply, "{\"a\"", std::string(1019, 'x'), "end"}));
    // Seven datagrams went out; two have no body and one fails to be received, which leaves four
    // bodies and four sources.
    EXPECT_EQ(bodies.Sources(), std::vector<std::string>(4, "127.0.0.1"));
    EXPECT_EQ(capture.Err(), std::vector<std::string>{"recvfrom failed: " +
                                                      platform::ErrorNumberText(test::ErrorMessageTooLong())});
}

TEST(UdpSocketTest, DatagramBeforeTheHandlerIsDropped) {
    test::LogCapture capture;
    Peer device;
    Bodies bodies;
    UdpSocket socket("127.0.0.1", 0);
    device.SendTo(socket.BoundPort(), "0000early");
    // Settle: the receive thread takes the datagram well within this, and
    // drops it as there is no handler. (A slow thread makes this fail, never
    // pass wrongly.)
    std::this_thread::sleep_for(300ms);
    socket.SetHandler(bodies.Handler());
    device.SendTo(socket.BoundPort(), "0000late");
    ASSERT_TRUE(bodies.WaitFor("late"));
    EXPECT_EQ(bodies.All(), std::vector<std::string>{"late"});
    EXPECT_TRUE(capture.All().empty());
}

TEST(UdpSocketTest, HandlerRunsOutsideTheLockAndMayReplaceItself) {
    Peer device;
    Bodies later;
    std::promise<std::string> first;
    UdpSocket socket("127.0.0.1", 0);
    socket.SetHandler([&](std::string body, std::string) {
        // Would deadlock if the handler were called under the handler lock.
        socket.SetHandler(later.Handler());
        first.set_value(std::move(body));
    });
    device.SendTo(socket.BoundPort(), "0000one");
    // A promise holds its value until the future is taken, so the handler may well run before this
    // line.
    auto firstBody = first.get_future();
    ASSERT_EQ(firstBody.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(firstBody.get(), "one");
    // The handler is replaced before set_value is called, so once the first body has arrived,
    // "two" can only go to later.
    device.SendTo(socket.BoundPort(), "0000two");
    ASSERT_TRUE(later.WaitFor("two"));
    EXPECT_EQ(later.All(), std::vector<std::string>{"two"});
}

TEST(UdpSocketTest, PortInUseGivesTheBindLineAndItsFailingSendsOneLine) {
    test::LogCapture capture;
    UdpSocket holder("127.0.0.1", 0);
    ASSERT_NE(holder.BoundPort(), 0);
    Bodies bodies;
    // Asks for a port that holder keeps bound. The constructor logs the failure rather than
    // throwing, and a BoundPort of 0 is the sign of it.
    UdpSocket second("127.0.0.1", holder.BoundPort());
    second.SetHandler(bodies.Handler());
    EXPECT_EQ(second.BoundPort(), 0);
    EXPECT_EQ(capture.Err(), std::vector<std::string>{"Bind failed: ip = 127.0.0.1 " +
                                                      platform::ErrorNumberText(test::ErrorAddressInUse())});

    capture.Clear();
    // Discovery sends twice a second for ever: the closed socket's failure is
    // told once, not on every round.
    for (int round = 0; round < 3; ++round) second.Send("0024{\"Type\":\"GetDevLiveEth\"}");
    EXPECT_EQ(capture.All(), std::vector<std::string>{"E: sendto failed: " +
                                                      platform::ErrorNumberText(test::ErrorBadSocket())});
    EXPECT_TRUE(bodies.All().empty());
}

TEST(UdpSocketTest, SendFailuresAreToldWhenTheyStartAndWhenSendingWorksAgain) {
    test::LogCapture capture;
    Peer device;
    UdpSocketOptions options;
    options.destPort = device.Port();
    UdpSocket socket("127.0.0.1", 0, options);
    ASSERT_NE(socket.BoundPort(), 0);

    // Larger than any UDP datagram: the system refuses it.
    const std::string tooLarge(70000, 'x');
    // Six sends give three lines: the first oversized one fails, "0000one" marks the recovery, and
    // the fifth send starts a new failure. The second, fourth and sixth repeat the outcome before
    // them and stay silent.
    for (const std::string& data :
         {tooLarge, tooLarge, std::string("0000one"), std::string("0000two"), tooLarge, tooLarge}) {
        socket.Send(data);
    }
    std::string data;
    platform::Endpoint4 from;
    ASSERT_TRUE(device.Receive(data, from));
    EXPECT_EQ(data, "0000one");
    ASSERT_TRUE(device.Receive(data, from));
    EXPECT_EQ(data, "0000two");
    EXPECT_EQ(capture.All(),
              (std::vector<std::string>{
                  "E: sendto failed: " + platform::ErrorNumberText(test::ErrorMessageTooLong()),
                  "sendto 127.0.0.1:" + std::to_string(device.Port()) + " works again",
                  "E: sendto failed: " + platform::ErrorNumberText(test::ErrorMessageTooLong())}));
}

TEST(UdpSocketTest, DestroyingASocketBlockedInReceiveReturnsQuietly) {
    test::LogCapture capture;
    auto socket = std::make_unique<UdpSocket>("127.0.0.1", 0);
    Bodies bodies;
    socket->SetHandler(bodies.Handler());
    Peer device;
    // Make sure the receive thread is running and back in its blocking receive.
    device.SendTo(socket->BoundPort(), "0000ready");
    ASSERT_TRUE(bodies.WaitFor("ready"));

    auto destroyed = std::async(std::launch::async, [&] { socket.reset(); });
    ASSERT_EQ(destroyed.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(capture.All().empty());  // our own shutdown is not a failure
}

}  // namespace
}  // namespace sevrin
