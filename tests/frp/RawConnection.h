#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <string>

namespace sevrin::test {

// A TCP connection to a loopback server that the test writes byte by byte:
// requests no client library would send, frames that break the protocol, a
// client that never reads. Every read waits at most its timeout.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, int receiveBuffer = 0) : m_socket(m_io) {
        m_socket.open(boost::asio::ip::tcp::v4());
        if (receiveBuffer > 0) {
            m_socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        boost::system::error_code ec;
        m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        m_connected = !ec;
    }

    bool Connected() const { return m_connected; }

    void Write(const std::string& bytes) {
        boost::system::error_code ec;
        boost::asio::write(m_socket, boost::asio::buffer(bytes), ec);
    }

    // Reads until the bytes read hold `until`, the server closes, or the
    // timeout; everything read so far.
    const std::string& ReadUntil(const std::string& until,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_read.find(until) == std::string::npos && !m_ended &&
               std::chrono::steady_clock::now() < deadline) {
            ReadSome(deadline);
        }
        return m_read;
    }
    // Reads until the server closes (true) or the timeout.
    bool WaitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_ended && std::chrono::steady_clock::now() < deadline) ReadSome(deadline);
        return m_ended;
    }
    const std::string& Read() const { return m_read; }

    // The HTTP status of the answer read so far; 0 before one.
    int Status() const {
        if (m_read.rfind("HTTP/1.1 ", 0) != 0 || m_read.size() < 12) return 0;
        return std::stoi(m_read.substr(9, 3));
    }

    // A WebSocket upgrade of /frp, with the given extra header lines.
    static std::string Upgrade(const std::string& headers, const std::string& path = "/frp") {
        return "GET " + path + " HTTP/1.1\r\n" + headers +
               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }

    // One client frame, masked as clients must; rsv sets reserved bits.
    static std::string Frame(std::uint8_t opcode, const std::string& payload, std::uint8_t rsv = 0) {
        std::string frame;
        frame += static_cast<char>(0x80 | (rsv << 4) | opcode);
        const std::size_t size = payload.size();
        if (size < 126) {
            frame += static_cast<char>(0x80 | size);
        } else if (size < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(size >> 8);
            frame += static_cast<char>(size & 0xff);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
            }
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        return frame;
    }

    // The code of the first close frame the server sent after the
    // handshake's answer; 0 when none came.
    int CloseCode() const {
        const std::size_t head = m_read.find("\r\n\r\n");
        if (head == std::string::npos) return 0;
        std::size_t at = head + 4;
        while (at + 2 <= m_read.size()) {
            const auto opcode = static_cast<std::uint8_t>(m_read[at]) & 0x0f;
            std::size_t length = static_cast<std::uint8_t>(m_read[at + 1]) & 0x7f;
            std::size_t start = at + 2;
            if (length == 126) {
                if (at + 4 > m_read.size()) return 0;
                length = (static_cast<std::uint8_t>(m_read[at + 2]) << 8) |
                         static_cast<std::uint8_t>(m_read[at + 3]);
                start = at + 4;
            } else if (length == 127) {
                return 0;
            }
            if (start + length > m_read.size()) return 0;
            if (opcode == 8 && length >= 2) {
                return (static_cast<std::uint8_t>(m_read[start]) << 8) |
                       static_cast<std::uint8_t>(m_read[start + 1]);
            }
            at = start + length;
        }
        return 0;
    }

private:
    void ReadSome(std::chrono::steady_clock::time_point deadline) {
        char buffer[4096];
        bool done = false;
        m_socket.async_read_some(boost::asio::buffer(buffer),
                                 [&](const boost::system::error_code& ec, std::size_t n) {
                                     done = true;
                                     if (ec == boost::asio::error::operation_aborted) return;
                                     if (ec) {
                                         m_ended = true;
                                         return;
                                     }
                                     m_read.append(buffer, n);
                                 });
        m_io.restart();
        m_io.run_until(deadline);
        if (!done) {
            m_socket.cancel();
            m_io.restart();
            m_io.run();
        }
    }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    bool m_connected = false;
    bool m_ended = false;
    std::string m_read;
};

}  // namespace sevrin::test
