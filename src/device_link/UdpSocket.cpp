/*
 * Opens a broadcast UDP socket, sends datagrams to one fixed address and passes received bodies to
 * a handler. The constructor does the whole setup and starts the receive thread only after a
 * successful bind, while Send runs on the caller's thread. ReceiveLoop reads a datagram, strips it
 * with ExtractBody and calls the handler. The handler is shared under a mutex, and m_running tells
 * the loop to end when the destructor shuts the socket down.
 */
#include "device_link/UdpSocket.h"

#include <cstring>
#include <utility>

#include "base/Log.h"

namespace sevrin {
namespace {

constexpr std::size_t kBufferSize = 1024;
constexpr std::size_t kPrefixLength = 4;

}  // namespace

// The log text is built from the parsed address and the narrowed port, so it names the real
// destination: port 70000 would show as 4464.
UdpSocket::UdpSocket(std::string broadcastAddress, int localPort, UdpSocketOptions options)
    : m_destPort(options.destPort),
      m_sendFailures(platform::FormatIPv4(platform::ParseIPv4Classic(broadcastAddress)) + ":" +
                     std::to_string(static_cast<uint16_t>(options.destPort))),
      m_running(true) {
    m_socket = platform::OpenUdpSocket();
    if (m_socket == platform::kInvalidSocket) {
        // The error number is read first, because the logging and closing that follow can
        // overwrite it.
        const int error = platform::LastSocketError();
        Log::Err("Socket creation failed: " + platform::ErrorNumberText(error));
    }

    if (m_socket != platform::kInvalidSocket && !platform::EnableBroadcast(m_socket)) {
        const int error = platform::LastSocketError();
        Log::Err("setsockopt (SO_BROADCAST) failed: " + platform::ErrorNumberText(error));
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }

    // A socket that might send discovery through a gateway is not used at all.
    if (m_socket != platform::kInvalidSocket && !platform::SendOnLinkOnly(m_socket)) {
        const int error = platform::LastSocketError();
        Log::Err("setsockopt (SO_DONTROUTE) failed: " + platform::ErrorNumberText(error));
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }

    m_destAddr.address = platform::ParseIPv4Classic(broadcastAddress);
    m_destAddr.port = static_cast<uint16_t>(m_destPort);
    m_bindAddr.address = 0;
    m_bindAddr.port = static_cast<uint16_t>(localPort);

    // A socket that failed an earlier step fails here too and reports it,
    // as the bind step is the one that decides whether anything is received.
    if (!platform::BindAnyAddress(m_socket, m_bindAddr.port)) {
        const int error = platform::LastSocketError();
        Log::Err("Bind failed: ip = " + broadcastAddress + " " + platform::ErrorNumberText(error));
        if (m_socket != platform::kInvalidSocket) {
            platform::CloseSocket(m_socket);
            m_socket = platform::kInvalidSocket;
        }
        // No thread is started here, so the destructor finds nothing to join or close.
        return;
    }
    // Read back from the socket, since a local port of 0 lets the system choose one.
    m_boundPort = platform::LocalPort(m_socket);
    m_receiveThread = std::thread(&UdpSocket::ReceiveLoop, this);
}

UdpSocket::~UdpSocket() {
    // Cleared before the shutdown, so the loop that the shutdown wakes sees false and leaves
    // without logging an error.
    m_running = false;
    if (m_socket != platform::kInvalidSocket) platform::ShutdownBoth(m_socket);
    // Closed only after the join, so the receive thread can never touch a
    // descriptor number that another part of the process has reused.
    if (m_receiveThread.joinable()) m_receiveThread.join();
    if (m_socket != platform::kInvalidSocket) {
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }
}

void UdpSocket::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_onReceive = std::move(handler);
}

void UdpSocket::Send(std::string data) {
    const bool sent = platform::SendDatagram(m_socket, data.data(), data.size(), m_destAddr) >= 0;
    m_sendFailures.Report(sent ? 0 : platform::LastSocketError());
}

bool UdpSocket::ExtractBody(const char* data, std::size_t length, std::string& body) {
    const void* zero = std::memchr(data, 0, length);
    const std::size_t textLength =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : length;
    // Example: "abcd{}" gives the body "{}", "abcd" alone gives an empty body and true, and a 0
    // byte at index 2 leaves a text length of 2 and gives false.
    if (textLength < kPrefixLength) return false;
    body.assign(data + kPrefixLength, textLength - kPrefixLength);
    return true;
}

void UdpSocket::ReceiveLoop() {
    char buffer[kBufferSize];
    while (m_running) {
        platform::Endpoint4 from;
        // One byte is held back so that buffer[received] stays inside the array even after a full
        // read of 1023 bytes.
        const long received = platform::ReceiveDatagram(m_socket, buffer, kBufferSize - 1, from);
        // Our own shutdown wakes the receive; that is not a failure to report.
        if (!m_running) break;
        if (received < 0) {
            const int error = platform::LastSocketError();
            Log::Err("recvfrom failed: " + platform::ErrorNumberText(error));
            continue;
        }
        buffer[received] = 0;

        // Copied under the lock and called outside it, so a handler may call SetHandler itself
        // without a deadlock. A handler replaced meanwhile can still get this one call.
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_handlerMutex);
            handler = m_onReceive;
        }
        if (!handler) continue;
        std::string body;
        if (!ExtractBody(buffer, static_cast<std::size_t>(received), body)) continue;
        handler(std::move(body), platform::FormatIPv4(from.address));
    }
}

}  // namespace sevrin
