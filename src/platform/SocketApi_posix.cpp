/*
 * Implements the bridge's socket calls directly over POSIX sockets for IPv4. Addresses and ports
 * are in host byte order for callers and are swapped on the way into and out of sockaddr_in. A
 * failed system call leaves its cause in errno, so LastSocketError has to be read before another
 * call overwrites it. Accept and Connect deal with interruption by a signal themselves, while the
 * send, receive and WaitWritable calls hand EINTR to the caller.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SocketApi.h"

namespace sevrin::platform {
namespace {

// The address 0x7f000001 is stored as the bytes 7f 00 00 01, which is 127.0.0.1.
sockaddr_in ToSockaddr(const Endpoint4& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

}  // namespace

int LastSocketError() {
    return errno;
}

std::string SocketErrorText(int error) {
    // glibc's strerror keeps any text it builds per thread.
    return std::strerror(error);
}

std::string ErrorNumberText(int error) {
    return std::to_string(error) + " (" + SocketErrorText(error) + ")";
}

bool IsConnectionGoneError(int error) {
    // EPIPE arrives as an error, not as a signal, because the sends pass MSG_NOSIGNAL.
    return error == ECONNRESET || error == EPIPE;
}

bool IsInterruptedError(int error) {
    return error == EINTR;
}

bool IsAddressInUseError(int error) {
    return error == EADDRINUSE;
}

bool SetExclusiveAddressUse(SocketHandle) {
    // A POSIX bind without SO_REUSEADDR/SO_REUSEPORT is exclusive already.
    return true;
}

SocketHandle OpenTcpSocket() {
    // Close-on-exec is set together with creation, so a program started meanwhile by another
    // thread cannot inherit the socket.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

SocketHandle OpenUdpSocket() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

bool EnableBroadcast(SocketHandle s) {
    int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

bool SendOnLinkOnly(SocketHandle s) {
    int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_DONTROUTE, &on, sizeof(on)) == 0;
}

bool BindAnyAddress(SocketHandle s, uint16_t port) {
    // INADDR_ANY is 0, so the byte swap leaves it unchanged. With port 0 the system chooses, and
    // LocalPort tells which port it took.
    return Bind(s, Endpoint4{INADDR_ANY, port});
}

SocketHandle Accept(SocketHandle s, Endpoint4& from) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    int c;
    do {
        // accept4 overwrites len with the size of the address, so it is restored before each try.
        len = sizeof(a);
        // The accepted socket does not inherit close-on-exec from the listening one, so it is
        // asked for here.
        c = ::accept4(s, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) return kInvalidSocket;
    from.address = ntohl(a.sin_addr.s_addr);
    from.port = ntohs(a.sin_port);
    return c;
}

uint16_t LocalPort(SocketHandle s) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

bool ParseIPv4Literal(const std::string& text, uint32_t& address) {
    in_addr a{};
    // inet_pton gives 0 for text that is no literal; address then keeps its old value.
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

uint32_t ParseIPv4Classic(const std::string& text) {
    return ntohl(::inet_addr(text.c_str()));
}

std::string FormatIPv4(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

bool Connect(SocketHandle s, const Endpoint4& to) {
    sockaddr_in a = ToSockaddr(to);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) return true;
    if (errno != EINTR) return false;
    // An interrupted connect goes on in the background; issuing it again would
    // fail with EALREADY or EISCONN. Wait for its outcome instead.
    pollfd p{};
    p.fd = s;
    p.events = POLLOUT;
    int rc;
    do {
        rc = ::poll(&p, 1, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return false;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    if (error != 0) {
        // Reading SO_ERROR yields the outcome as a value and clears it on the socket, so it is
        // copied to where LastSocketError looks.
        errno = error;
        return false;
    }
    // A socket shut down meanwhile also wakes the wait; only a peer proves
    // the connection (errno is ENOTCONN otherwise).
    sockaddr_in peer{};
    length = sizeof(peer);
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

long SendSome(SocketHandle s, const char* data, std::size_t length) {
    // May accept fewer bytes than asked; the caller goes on from the returned count.
    return static_cast<long>(::send(s, data, length, MSG_NOSIGNAL));
}

long SendSomeNow(SocketHandle s, const char* data, std::size_t length) {
    return static_cast<long>(::send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT));
}

int WaitWritable(SocketHandle s, int timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = POLLOUT;
    // Any negative time means no limit. An interrupted wait is not resumed: it gives -1 with
    // EINTR.
    const int rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc < 0) return -1;
    // poll also reports errors and hang-ups, which were not asked for; they count as writable and
    // the next send gives the cause.
    return rc == 0 ? 0 : 1;
}

bool IsWouldBlockError(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t capacity) {
    return static_cast<long>(::recv(s, buffer, capacity, 0));
}

long SendDatagram(SocketHandle s, const char* data, std::size_t length, const Endpoint4& to) {
    sockaddr_in a = ToSockaddr(to);
    return static_cast<long>(
        ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof(a)));
}

long ReceiveDatagram(SocketHandle s, char* buffer, std::size_t capacity, Endpoint4& from) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    // MSG_TRUNC makes the call report the datagram's real length, so an
    // oversized one can be told apart and dropped as on other platforms.
    ssize_t n = ::recvfrom(s, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return -1;
    // Filled in before the size check, so the sender of a dropped datagram is known too.
    from.address = ntohl(a.sin_addr.s_addr);
    from.port = ntohs(a.sin_port);
    // A 1500-byte datagram read into 1024 bytes gives n = 1500: the buffer holds its first 1024
    // bytes, but the call fails.
    if (static_cast<std::size_t>(n) > capacity) {
        errno = EMSGSIZE;
        return -1;
    }
    // 0 need not mean an end: an empty datagram gives it too.
    return static_cast<long>(n);
}

int MessageTooLongError() {
    return EMSGSIZE;
}

void ShutdownBoth(SocketHandle s) {
    ::shutdown(s, SHUT_RDWR);
}

// The system may give the same number to the next descriptor opened, so no other thread may still
// be using s; ShutdownBoth is the way to wake such threads first.
void CloseSocket(SocketHandle s) {
    ::close(s);
}

bool SetReuseAddress(SocketHandle s) {
    int on = 1;
    // Takes effect at bind time, so it has to come before Bind.
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0;
}

bool Bind(SocketHandle s, const Endpoint4& at) {
    sockaddr_in a = ToSockaddr(at);
    return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
}

bool Listen(SocketHandle s, int backlog) {
    return ::listen(s, backlog) == 0;
}

SocketHandle Accept(SocketHandle listening) {
    Endpoint4 unused{};
    return Accept(listening, unused);
}

bool SetReceiveBufferSize(SocketHandle s, int bytes) {
    // The system may adjust the size: Linux doubles the value and caps it, so success does not
    // promise exactly this many bytes.
    return ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

bool SetResetOnClose(SocketHandle s) {
    linger l{};
    // Lingering switched on with a time of zero also discards data not yet sent.
    l.l_onoff = 1;
    l.l_linger = 0;
    return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0;
}

void ShutdownReceive(SocketHandle s) {
    ::shutdown(s, SHUT_RD);
}

}  // namespace sevrin::platform
