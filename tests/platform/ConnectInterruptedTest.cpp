// A connect interrupted by a signal goes on in the background; POSIX makes a
// second connect on that socket fail (EALREADY, later EISCONN) instead of
// waiting, even where Linux happens to wait. This binary puts its own connect
// in front of the C library's to play a signal arriving at the worst moment
// and to hold the second call to that rule.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "fixtures/ClosedPort.h"
#include "fixtures/LoopbackTcpServer.h"
#include "platform/SocketApi.h"

namespace {

std::atomic<bool> g_interrupt{false};
std::atomic<int> g_repeated{0};
std::mutex g_mutex;
std::set<int> g_underWay;  // sockets whose connect was "interrupted"

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

ConnectFunction RealConnect() {
    static const ConnectFunction real =
        reinterpret_cast<ConnectFunction>(::dlsym(RTLD_NEXT, "connect"));
    return real;
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    if (!g_interrupt.load()) return RealConnect()(fd, address, length);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_underWay.count(fd) != 0) {
        ++g_repeated;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        const bool done = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
        errno = done ? EISCONN : EALREADY;
        return -1;
    }
    // Starts the attempt as the signal would have left it: under way.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int rc = RealConnect()(fd, address, length);
    const int error = errno;
    ::fcntl(fd, F_SETFL, flags);
    if (rc != 0 && error != EINPROGRESS) {
        errno = error;
        return rc;
    }
    g_underWay.insert(fd);
    errno = EINTR;
    return -1;
}

namespace sevrin {
namespace {

constexpr uint32_t kLoopback = 0x7f000001;

class ConnectInterruptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_repeated = 0;
        g_interrupt = true;
    }
    void TearDown() override {
        g_interrupt = false;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_underWay.clear();
    }
};

TEST_F(ConnectInterruptedTest, TheAttemptIsWaitedForNotIssuedAgain) {
    test::LoopbackTcpServer server;
    test::ClosedPort closed;
    struct Case {
        const char* name;
        uint16_t port;
        bool connects;
        int error;  // when it does not
    };
    const Case cases[] = {
        {"listening peer", server.Port(), true, 0},
        {"refusing port", closed.Port(), false, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_repeated = 0;
        const platform::SocketHandle s = platform::OpenTcpSocket();
        ASSERT_NE(s, platform::kInvalidSocket);
        const bool connected = platform::Connect(s, platform::Endpoint4{kLoopback, c.port});
        const int error = connected ? 0 : platform::LastSocketError();
        EXPECT_EQ(connected, c.connects);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(g_repeated.load(), 0);
        if (connected) {
            // The socket is an ordinary blocking connection afterwards.
            EXPECT_EQ(platform::SendSome(s, "after", 5), 5);
            EXPECT_TRUE(server.WaitForBytes(5));
        }
        platform::CloseSocket(s);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_underWay.clear();
    }
    EXPECT_EQ(server.Connections(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace sevrin
