#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few socket calls the bridge makes, so that no OS header leaks into the
// components: POSIX sockets, or Winsock 2 on Windows.
namespace sevrin::platform {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);
// SO_REUSEADDR would let a listener share a port another program holds.
inline constexpr bool kReuseAddressOnlyRebinds = false;
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
// SO_REUSEADDR only lets a listener rebind while old connections linger.
inline constexpr bool kReuseAddressOnlyRebinds = true;
#endif

// IPv4 address and port, both in host byte order.
struct Endpoint4 {
    uint32_t address = 0;
    uint16_t port = 0;
};

// The last socket error of this thread (errno here, WSAGetLastError on Windows).
int LastSocketError();
// What such an error number means, in the system's words. The same holds
// for the system's other error numbers (errno; Win32 error codes).
std::string SocketErrorText(int error);
// The number as log lines have always shown it, then its meaning:
// "101 (Network is unreachable)".
std::string ErrorNumberText(int error);

// True for the errors that mean the peer is gone: reset or broken pipe.
bool IsConnectionGoneError(int error);
// True when a call was interrupted and may simply be repeated.
bool IsInterruptedError(int error);
// True when a bind failed because another socket holds the port.
bool IsAddressInUseError(int error);

SocketHandle OpenTcpSocket();
SocketHandle OpenUdpSocket();

bool EnableBroadcast(SocketHandle s);
// Sends only to destinations on a directly attached network: a datagram that
// would have to go through a gateway fails instead (ENETUNREACH on Linux).
bool SendOnLinkOnly(SocketHandle s);
bool BindAnyAddress(SocketHandle s, uint16_t port);
// The port the socket is bound to (host byte order), 0 on failure.
uint16_t LocalPort(SocketHandle s);

// Strict dotted IPv4 literal (inet_pton); false when the text is not one.
bool ParseIPv4Literal(const std::string& text, uint32_t& address);
// Classic dotted-text conversion (inet_addr): an unconvertible text gives
// 255.255.255.255.
uint32_t ParseIPv4Classic(const std::string& text);
std::string FormatIPv4(uint32_t address);

// Blocking connect; false with LastSocketError() set on failure. A connect
// interrupted by a signal is waited for, never issued a second time.
bool Connect(SocketHandle s, const Endpoint4& to);

// One send call; never raises SIGPIPE. Returns bytes accepted or -1.
long SendSome(SocketHandle s, const char* data, std::size_t length);
// Like SendSome, but returns -1 with a would-block error at once when the
// send buffer has no room, even on a blocking socket.
long SendSomeNow(SocketHandle s, const char* data, std::size_t length);
// Waits up to timeoutMs for room in the send buffer. 1 when a send can make
// progress (or will report why not), 0 when the time ran out, -1 on error.
// Shutting the socket down wakes the wait.
int WaitWritable(SocketHandle s, int timeoutMs);
// True when a call that must not block found nothing to do.
bool IsWouldBlockError(int error);
// One receive call. Returns bytes, 0 on orderly close, -1 on error.
long ReceiveSome(SocketHandle s, char* buffer, std::size_t capacity);

long SendDatagram(SocketHandle s, const char* data, std::size_t length, const Endpoint4& to);
// One datagram into the buffer. A datagram larger than the buffer is dropped
// and reported as a failure with MessageTooLongError() as the error.
long ReceiveDatagram(SocketHandle s, char* buffer, std::size_t capacity, Endpoint4& from);
int MessageTooLongError();

// Wakes threads blocked in a receive on the socket.
void ShutdownBoth(SocketHandle s);
void CloseSocket(SocketHandle s);

// Listening side, used by loopback peers in tests and tools.
// Lets a listener rebind its port while old connections linger in TIME_WAIT
// (POSIX; nothing to do on Windows, where SO_REUSEADDR means port sharing).
bool SetReuseAddress(SocketHandle s);
// Binds to one local address (port 0 picks a free port). The port is ours
// alone: on Windows too no other socket may bind it beside us
// (SO_EXCLUSIVEADDRUSE), as a POSIX bind without SO_REUSEPORT already is.
bool Bind(SocketHandle s, const Endpoint4& at);
// What Bind sets on Windows, for sockets that a library binds (Asio); true
// without doing anything on POSIX.
bool SetExclusiveAddressUse(SocketHandle s);
bool Listen(SocketHandle s, int backlog);
// Blocking accept; kInvalidSocket on failure (also when the listening socket
// was shut down to wake the caller).
SocketHandle Accept(SocketHandle listening);
SocketHandle Accept(SocketHandle listening, Endpoint4& from);
// The size the system gives the socket's receive buffer (on a listening
// socket: of the connections it accepts).
bool SetReceiveBufferSize(SocketHandle s, int bytes);
// Makes the next close reset the connection instead of closing it in order.
bool SetResetOnClose(SocketHandle s);
// Ends the receiving direction only: a blocked receive returns 0, nothing is
// sent to the peer.
void ShutdownReceive(SocketHandle s);

}  // namespace sevrin::platform
