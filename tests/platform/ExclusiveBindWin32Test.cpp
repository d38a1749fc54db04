#include <gtest/gtest.h>
#include <winsock2.h>

#include <string>
#include <vector>

#include "platform/SocketApi.h"

// Windows lets a socket with SO_REUSEADDR bind a port that another socket
// holds. Every socket we bind holds its port alone (SO_EXCLUSIVEADDRUSE),
// and one of another program holding a port keeps us out of it.
namespace sevrin::platform {
namespace {

constexpr uint32_t kLoopback = 0x7f000001;

// A socket as another program makes it, with or without SO_REUSEADDR.
SOCKET ForeignSocket(int type, bool reuse) {
    // Each test may be a process of its own: Winsock must be started here too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return INVALID_SOCKET;
    const SOCKET s = ::socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    if (s != INVALID_SOCKET && reuse) {
        BOOL on = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    }
    return s;
}

bool ForeignBind(SOCKET s, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ::htonl(kLoopback);
    at.sin_port = ::htons(port);
    return ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

struct Kind {
    const char* what;
    int type;
};
const std::vector<Kind> kKinds = {{"UDP (discovery)", SOCK_DGRAM},
                                  {"TCP (listener, emulator)", SOCK_STREAM}};

SocketHandle Ours(int type) { return type == SOCK_STREAM ? OpenTcpSocket() : OpenUdpSocket(); }

TEST(ExclusiveBindWin32Test, NoOtherSocketSharesAPortWeHold) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        const SocketHandle ours = Ours(kind.type);
        ASSERT_NE(ours, kInvalidSocket);
        ASSERT_TRUE(Bind(ours, {kLoopback, 0})) << LastSocketError();
        const uint16_t port = LocalPort(ours);
        for (const bool reuse : {false, true}) {
            SCOPED_TRACE(reuse ? "the other asks to share" : "the other asks nothing");
            const SOCKET other = ForeignSocket(kind.type, reuse);
            ASSERT_NE(other, INVALID_SOCKET);
            EXPECT_FALSE(ForeignBind(other, port));
            ::closesocket(other);
        }
        CloseSocket(ours);
    }
}

TEST(ExclusiveBindWin32Test, WeNeverSharePortsThatOthersHold) {
    for (const Kind& kind : kKinds) {
        for (const bool reuse : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (reuse ? ", held with SO_REUSEADDR" : ""));
            const SOCKET other = ForeignSocket(kind.type, reuse);
            ASSERT_NE(other, INVALID_SOCKET);
            ASSERT_TRUE(ForeignBind(other, 0));
            sockaddr_in at{};
            int length = sizeof at;
            ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&at), &length), 0);
            const uint16_t port = ::ntohs(at.sin_port);

            const SocketHandle ours = Ours(kind.type);
            ASSERT_NE(ours, kInvalidSocket);
            // What a listener asks for before it binds: on Windows, nothing
            // that would let it share.
            EXPECT_TRUE(SetReuseAddress(ours));
            EXPECT_FALSE(Bind(ours, {kLoopback, port}));
            EXPECT_TRUE(IsAddressInUseError(LastSocketError())) << LastSocketError();
            CloseSocket(ours);
            ::closesocket(other);
        }
    }
}

}  // namespace
}  // namespace sevrin::platform
