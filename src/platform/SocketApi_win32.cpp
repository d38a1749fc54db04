#include <winsock2.h>
// These need winsock2.h first.
#include <iphlpapi.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/SocketApi.h"
#include "platform/SystemText_win32.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

// How a blocked call is woken on stop. On Windows, shutdown() does not end a
// recvfrom blocked on an unconnected UDP socket (nor, reliably, an accept),
// and Winsock has no MSG_DONTWAIT for one send. So every socket opened here is
// non-blocking, and each "blocking" call waits for readiness with WSAPoll in
// short slices, looking between slices whether the socket was shut down.
// A WSAEventSelect event would wake without the slices, but a socket has only
// one such event, and the send and receive threads of one TCP connection
// would reset each other's wake-ups; the slices cost one look per slice while
// idle and bound the stop delay by one slice.
namespace sevrin::platform {
namespace {

constexpr int kWaitSliceMs = 20;
constexpr int kConnectCheckMs = 100;

// Winsock must be started once per process before any socket call; it is
// never shut down (the process ending does that).
void EnsureWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// What the calls must know of a socket beyond its handle: the directions
// whose waits must end (ShutdownBoth and ShutdownReceive record them) and
// whether it may send on-link only (SendOnLinkOnly). CloseSocket drops the
// record before the handle can be reused.
class SocketMarks {
public:
    enum Mark : unsigned { kReceive = 1, kSend = 2, kOnLinkOnly = 4 };

    void Add(SocketHandle s, unsigned directions) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets[s] |= directions;
    }
    void Remove(SocketHandle s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.erase(s);
    }
    bool Contains(SocketHandle s, unsigned mark) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sockets.find(s);
        return it != m_sockets.end() && (it->second & mark) != 0;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<SocketHandle, unsigned> m_sockets;
};

SocketMarks& Marks() {
    static SocketMarks marks;
    return marks;
}

// Windows ignores SO_DONTROUTE on IPv4 and always routes, so the on-link rule
// is kept by asking the routing table before each datagram: only a direct
// route (the destination's network is attached) will do. Loopback and the
// limited broadcast never pass a gateway, whatever the table says of them.
bool IsOnLink(uint32_t address) {
    if ((address >> 24) == 127 || address == 0xffffffffu) return true;
    MIB_IPFORWARDROW route{};
    return ::GetBestRoute(htonl(address), 0, &route) == NO_ERROR &&
           route.dwForwardType == MIB_IPROUTE_TYPE_DIRECT;
}

SOCKET Native(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

sockaddr_in ToSockaddr(const Endpoint4& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

bool MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

SocketHandle Opened(SOCKET s) {
    if (s == INVALID_SOCKET) return kInvalidSocket;
    if (!MakeNonBlocking(s)) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(error);
        return kInvalidSocket;
    }
    return static_cast<SocketHandle>(s);
}

enum class Wait { Ready, TimedOut, ShutDown, Failed };

// Waits for the events (POLLRDNORM / POLLWRNORM) up to timeoutMs (-1: no
// limit). An error or hang-up on the socket counts as ready: the next call
// reports it.
Wait WaitFor(SocketHandle s, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const unsigned direction =
        (events & POLLWRNORM) != 0 ? SocketMarks::kSend : SocketMarks::kReceive;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (Marks().Contains(s, direction)) return Wait::ShutDown;
        int slice = kWaitSliceMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Wait::TimedOut;
            if (left < slice) slice = static_cast<int>(left);
        }
        WSAPOLLFD p{};
        p.fd = Native(s);
        p.events = events;
        const int rc = ::WSAPoll(&p, 1, slice);
        if (rc < 0) return Wait::Failed;
        if (rc > 0) return Wait::Ready;
    }
}

}  // namespace

int LastSocketError() {
    return ::WSAGetLastError();
}

std::string SocketErrorText(int error) {
    return SystemText(static_cast<unsigned long>(error));
}

std::string ErrorNumberText(int error) {
    return std::to_string(error) + " (" + SocketErrorText(error) + ")";
}

bool IsConnectionGoneError(int error) {
    // WSAESHUTDOWN stands for POSIX's EPIPE: a send after the socket was shut.
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

bool IsInterruptedError(int error) {
    return error == WSAEINTR;
}

bool IsAddressInUseError(int error) {
    return error == WSAEADDRINUSE || error == WSAEACCES;
}

SocketHandle OpenTcpSocket() {
    EnsureWinsock();
    return Opened(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

SocketHandle OpenUdpSocket() {
    EnsureWinsock();
    const SocketHandle s = Opened(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (s == kInvalidSocket) return s;
    // Otherwise an ICMP port-unreachable for an earlier send ends the next
    // recvfrom with WSAECONNRESET, which POSIX never reports on this socket.
    BOOL report = FALSE;
    DWORD returned = 0;
    if (::WSAIoctl(Native(s), SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned,
                   nullptr, nullptr) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(Native(s));
        ::WSASetLastError(error);
        return kInvalidSocket;
    }
    return s;
}

bool EnableBroadcast(SocketHandle s) {
    BOOL on = TRUE;
    return ::setsockopt(Native(s), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                        sizeof(on)) == 0;
}

bool SendOnLinkOnly(SocketHandle s) {
    BOOL on = TRUE;
    if (::setsockopt(Native(s), SOL_SOCKET, SO_DONTROUTE, reinterpret_cast<const char*>(&on),
                     sizeof(on)) != 0) {
        return false;
    }
    Marks().Add(s, SocketMarks::kOnLinkOnly);
    return true;
}

bool BindAnyAddress(SocketHandle s, uint16_t port) {
    return Bind(s, Endpoint4{INADDR_ANY, port});
}

SocketHandle Accept(SocketHandle s, Endpoint4& from) {
    for (;;) {
        const Wait w = WaitFor(s, POLLRDNORM, -1);
        if (w == Wait::ShutDown) {
            ::WSASetLastError(WSAEINTR);
            return kInvalidSocket;
        }
        if (w == Wait::Failed) return kInvalidSocket;
        sockaddr_in a{};
        int len = sizeof(a);
        const SOCKET c = ::accept(Native(s), reinterpret_cast<sockaddr*>(&a), &len);
        if (c == INVALID_SOCKET) {
            // Another thread took the connection, or the peer gave up on it.
            const int error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) continue;
            return kInvalidSocket;
        }
        from.address = ntohl(a.sin_addr.s_addr);
        from.port = ntohs(a.sin_port);
        return Opened(c);
    }
}

uint16_t LocalPort(SocketHandle s) {
    sockaddr_in a{};
    int len = sizeof(a);
    if (::getsockname(Native(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

bool ParseIPv4Literal(const std::string& text, uint32_t& address) {
    // By hand rather than InetPton, which may take forms (leading zeros) that
    // the POSIX build refuses: both builds must agree on what is a literal.
    uint32_t result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (digits > 1 && text[i - digits] == '0') return false;
        result = (result << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    address = result;
    return true;
}

uint32_t ParseIPv4Classic(const std::string& text) {
    EnsureWinsock();
    return ntohl(::inet_addr(text.c_str()));
}

std::string FormatIPv4(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xff, (address >> 16) & 0xff,
                  (address >> 8) & 0xff, address & 0xff);
    return text;
}

bool Connect(SocketHandle s, const Endpoint4& to) {
    sockaddr_in a = ToSockaddr(to);
    if (::connect(Native(s), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) return true;
    const int started = ::WSAGetLastError();
    if (started != WSAEWOULDBLOCK) return false;
    // The socket is non-blocking: wait for the outcome. WSAPoll of earlier
    // Windows 10 releases never reports a failed connect, so SO_ERROR is
    // looked at after every wait, not only when the poll says so.
    for (;;) {
        const Wait w = WaitFor(s, POLLWRNORM, kConnectCheckMs);
        if (w == Wait::ShutDown) {
            ::WSASetLastError(WSAENOTCONN);
            return false;
        }
        if (w == Wait::Failed) return false;
        int error = 0;
        int length = sizeof(error);
        if (::getsockopt(Native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                         &length) != 0) {
            return false;
        }
        if (error != 0) {
            ::WSASetLastError(error);
            return false;
        }
        if (w == Wait::Ready) break;
    }
    // Only a peer proves the connection.
    sockaddr_in peer{};
    int length = sizeof(peer);
    return ::getpeername(Native(s), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

long SendSome(SocketHandle s, const char* data, std::size_t length) {
    for (;;) {
        const long n = SendSomeNow(s, data, length);
        if (n >= 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) return n;
        // Shut down: the next send reports why it cannot go on.
        if (WaitFor(s, POLLWRNORM, -1) == Wait::Failed) return -1;
    }
}

long SendSomeNow(SocketHandle s, const char* data, std::size_t length) {
    const int chunk = length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
    const int n = ::send(Native(s), data, chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int WaitWritable(SocketHandle s, int timeoutMs) {
    switch (WaitFor(s, POLLWRNORM, timeoutMs)) {
        case Wait::Ready:
        case Wait::ShutDown:
            return 1;
        case Wait::TimedOut:
            return 0;
        case Wait::Failed:
            break;
    }
    return -1;
}

bool IsWouldBlockError(int error) {
    return error == WSAEWOULDBLOCK;
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t capacity) {
    const int chunk = capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity);
    for (;;) {
        const Wait w = WaitFor(s, POLLRDNORM, -1);
        if (w == Wait::ShutDown) return 0;  // as a receive after POSIX shutdown
        if (w == Wait::Failed) return -1;
        const int n = ::recv(Native(s), buffer, chunk, 0);
        if (n != SOCKET_ERROR) return n;
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    }
}

long SendDatagram(SocketHandle s, const char* data, std::size_t length, const Endpoint4& to) {
    if (Marks().Contains(s, SocketMarks::kOnLinkOnly) && !IsOnLink(to.address)) {
        // What Linux reports for a datagram SO_DONTROUTE keeps from a gateway.
        ::WSASetLastError(WSAENETUNREACH);
        return -1;
    }
    sockaddr_in a = ToSockaddr(to);
    const int chunk = length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
    const int n =
        ::sendto(Native(s), data, chunk, 0, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    return n == SOCKET_ERROR ? -1 : n;
}

long ReceiveDatagram(SocketHandle s, char* buffer, std::size_t capacity, Endpoint4& from) {
    const int chunk = capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity);
    for (;;) {
        const Wait w = WaitFor(s, POLLRDNORM, -1);
        if (w == Wait::ShutDown) return 0;
        if (w == Wait::Failed) return -1;
        sockaddr_in a{};
        int len = sizeof(a);
        // An oversized datagram fails with WSAEMSGSIZE and is dropped, as the
        // contract asks; its sender is still known.
        const int n =
            ::recvfrom(Native(s), buffer, chunk, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
        from.address = ntohl(a.sin_addr.s_addr);
        from.port = ntohs(a.sin_port);
        return n == SOCKET_ERROR ? -1 : n;
    }
}

int MessageTooLongError() {
    return WSAEMSGSIZE;
}

void ShutdownBoth(SocketHandle s) {
    Marks().Add(s, SocketMarks::kReceive | SocketMarks::kSend);
    ::shutdown(Native(s), SD_BOTH);
}

void CloseSocket(SocketHandle s) {
    Marks().Remove(s);
    ::closesocket(Native(s));
}

bool SetReuseAddress(SocketHandle) {
    // Windows rebinds a listening port despite lingering connections anyway;
    // its SO_REUSEADDR would instead let us share a port that another program
    // (a running simulator) holds, and Bind asks for the opposite.
    return true;
}

bool Bind(SocketHandle s, const Endpoint4& at) {
    if (!SetExclusiveAddressUse(s)) return false;
    sockaddr_in a = ToSockaddr(at);
    return ::bind(Native(s), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
}

bool SetExclusiveAddressUse(SocketHandle s) {
    BOOL on = TRUE;
    return ::setsockopt(Native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

bool Listen(SocketHandle s, int backlog) {
    return ::listen(Native(s), backlog) == 0;
}

SocketHandle Accept(SocketHandle listening) {
    Endpoint4 unused{};
    return Accept(listening, unused);
}

bool SetReceiveBufferSize(SocketHandle s, int bytes) {
    return ::setsockopt(Native(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                        sizeof(bytes)) == 0;
}

bool SetResetOnClose(SocketHandle s) {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    return ::setsockopt(Native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                        sizeof(l)) == 0;
}

void ShutdownReceive(SocketHandle s) {
    Marks().Add(s, SocketMarks::kReceive);
    ::shutdown(Native(s), SD_RECEIVE);
}

}  // namespace sevrin::platform
