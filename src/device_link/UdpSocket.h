#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "device_link/SendFailureLog.h"
#include "device_link/UdpSocketOptions.h"
#include "platform/SocketApi.h"

namespace sevrin {

// Discovery transport: one IPv4 UDP socket with broadcast permission, bound to
// a local port on every interface, sending whole datagrams to one fixed
// address and handing every received body (prefix removed) to a handler on
// its own receive thread. It sends only to destinations on a directly
// attached network: without an address in the target's subnet, a "broadcast"
// would otherwise be a unicast to the default gateway, out of the LAN.
class UdpSocket {
public:
    // Called on the receive thread with the body and the datagram's source
    // address as dotted IPv4 text.
    using Handler = std::function<void(std::string body, std::string sourceIp)>;

    // Never throws for socket errors: it reports them and leaves a socket that
    // delivers nothing and whose sends fail.
    UdpSocket(std::string broadcastAddress, int localPort, UdpSocketOptions options = {});
    // Must not run on the receive thread (that is, not inside the handler).
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void SetHandler(Handler handler);
    // A failure is reported when the outcome changes (see SendFailureLog),
    // not on every send.
    void Send(std::string data);

    // The local port actually bound (useful when the constructor was given 0);
    // 0 when the socket could not be bound.
    uint16_t BoundPort() const { return m_boundPort; }

    // The body of a received datagram: everything after the four-character
    // prefix, up to the first 0 byte. False when there is no body (shorter
    // than four bytes, or a 0 byte inside the prefix).
    static bool ExtractBody(const char* data, std::size_t length, std::string& body);

private:
    void ReceiveLoop();

    Handler m_onReceive;
    std::mutex m_handlerMutex;
    int32_t m_destPort;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    platform::Endpoint4 m_destAddr;
    platform::Endpoint4 m_bindAddr;
    uint16_t m_boundPort = 0;
    SendFailureLog m_sendFailures;
    std::thread m_receiveThread;
    std::atomic<bool> m_running;
};

}  // namespace sevrin
