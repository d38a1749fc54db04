/*
 * Connects to a WebSocket server and a TCP port, then copies frame payloads from the one to the
 * other on its own thread. The constructor does the connecting and the upgrade, and starts Run
 * only when both worked. From then on Run alone reads and writes the sockets, until the destructor
 * shuts the WebSocket side down.
 */
#include "RawRelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sevrin::bench {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// One send may take only part of the data, so the rest is offered again. A result of 0 counts as
// failure, which keeps the loop from spinning; an empty payload succeeds without a send.
bool SendAll(platform::SocketHandle s, const char* data, std::size_t n) {
    while (n > 0) {
        const long sent = platform::SendSome(s, data, n);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

RawRelay::RawRelay(uint16_t wsPort, uint16_t simPort) {
    m_ws = platform::OpenTcpSocket();
    m_sim = platform::OpenTcpSocket();
    if (m_ws == platform::kInvalidSocket || m_sim == platform::kInvalidSocket) return;
    // Each payload goes out at once, never held back for an acknowledgement.
    const int one = 1;
    setsockopt(m_sim, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!platform::Connect(m_ws, {kLoopback, wsPort}) ||
        !platform::Connect(m_sim, {kLoopback, simPort})) {
        return;
    }
    const std::string request =
        "GET /relay HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(wsPort) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!SendAll(m_ws, request.data(), request.size())) return;
    // The answer ends with an empty line; nothing follows it until a frame.
    std::string answer;
    // Read byte by byte so that nothing past the empty line is taken: Run must find the first
    // frame's header at the start of its buffer.
    char c = 0;
    while (answer.size() < 4096 && answer.find("\r\n\r\n") == std::string::npos) {
        if (platform::ReceiveSome(m_ws, &c, 1) != 1) return;
        answer += c;
    }
    if (answer.rfind("HTTP/1.1 101", 0) != 0) return;
    m_ok = true;
    m_thread = std::thread(&RawRelay::Run, this);
}

// Shutting m_ws down ends the receive Run waits in. Closing waits for the join, as Run uses both
// handles until it returns.
RawRelay::~RawRelay() {
    if (m_ws != platform::kInvalidSocket) platform::ShutdownBoth(m_ws);
    if (m_thread.joinable()) m_thread.join();
    if (m_ws != platform::kInvalidSocket) platform::CloseSocket(m_ws);
    if (m_sim != platform::kInvalidSocket) platform::CloseSocket(m_sim);
}

void RawRelay::Run() {
    // One receive usually brings one whole frame; frames are cut out of the
    // buffer as they complete.
    std::vector<char> buffer(1 << 20);
    // The first `have` bytes are received but not yet handled, and byte 0 is where a frame begins.
    std::size_t have = 0;
    for (;;) {
        const long got = platform::ReceiveSome(m_ws, buffer.data() + have, buffer.size() - have);
        if (got <= 0) return;
        have += static_cast<std::size_t>(got);
        std::size_t at = 0;
        for (;;) {
            const auto* h = reinterpret_cast<const unsigned char*>(buffer.data() + at);
            const std::size_t left = have - at;
            if (left < 2) break;
            // Lengths up to 125 stand in these seven bits; 126 and 127 announce 2 or 8 more bytes,
            // high byte first. For 300 bytes the header holds 126, 0x01, 0x2C: 1 * 256 + 44 = 300,
            // with a headerSize of 4.
            uint64_t length = h[1] & 0x7Fu;
            std::size_t headerSize = 2;
            if (length >= 126) {
                headerSize += length == 126 ? 2 : 8;
                if (left < headerSize) break;
                length = 0;
                for (std::size_t i = 2; i < headerSize; ++i) length = (length << 8) | h[i];
            }
            // A server never masks its frames.
            if (left - headerSize < length) break;
            const unsigned opcode = h[0] & 0x0Fu;
            if (opcode == 0x8) return;
            // Opcodes 0 to 2 are continuation, text and binary, so the parts of a split message go
            // out in order. Other frames are stepped over.
            if (opcode <= 0x2 && !SendAll(m_sim, buffer.data() + at + headerSize,
                                          static_cast<std::size_t>(length))) {
                return;
            }
            at += headerSize + static_cast<std::size_t>(length);
        }
        // The unfinished rest moves to the front: with 1000 bytes held and 900 handled, 100 stay
        // and the next receive writes behind them.
        std::copy(buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(have),
                  buffer.begin());
        have -= at;
        if (have == buffer.size()) return;  // a frame larger than the relay takes
    }
}

}  // namespace sevrin::bench
