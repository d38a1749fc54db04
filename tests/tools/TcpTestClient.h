/*
 * Gives tests a TCP peer whose incoming bytes can be awaited. Connect opens the socket and starts
 * a reader thread that appends to m_received under m_mutex and signals m_changed; the waiting
 * functions sleep on that signal, and Received takes a copy under the same lock. Sending goes
 * directly from the test's thread to the socket. Close has to end the reader before the handle is
 * released.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SocketApi.h"

namespace sevrin::test {

// A plain TCP client on loopback that collects everything it receives on a
// thread of its own, so tests can wait for bytes with a timeout.
class TcpTestClient {
public:
    TcpTestClient() = default;
    // Destroying a std::thread that is still joinable ends the program, so the reader is always
    // joined first.
    ~TcpTestClient() { Close(); }
    // The reader thread holds this object's address, so the object can be neither copied nor
    // moved.
    TcpTestClient(const TcpTestClient&) = delete;
    TcpTestClient& operator=(const TcpTestClient&) = delete;

    bool Connect(uint16_t port) {
        m_socket = platform::OpenTcpSocket();
        if (m_socket == platform::kInvalidSocket) return false;
        // 0x7F000001 is 127.0.0.1. If this fails the socket stays open without a reader until
        // Close.
        if (!platform::Connect(m_socket, {0x7F000001u, port})) return false;
        m_reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                // Called without the lock, so a test can inspect the data while the reader is
                // blocked here.
                const long n = platform::ReceiveSome(m_socket, buffer, sizeof(buffer));
                std::lock_guard<std::mutex> lock(m_mutex);
                // Zero is the peer's orderly close and a negative value an error; both count as
                // closed.
                if (n <= 0) {
                    m_closed = true;
                    m_changed.notify_all();
                    return;
                }
                m_received.append(buffer, static_cast<std::size_t>(n));
                m_changed.notify_all();
            }
        });
        return true;
    }

    bool Send(const std::string& bytes) {
        // A partial send counts as a failure; the rest is not sent later.
        return platform::SendSome(m_socket, bytes.data(), bytes.size()) ==
               static_cast<long>(bytes.size());
    }

    // Waits until the received bytes satisfy done; generous timeouts only.
    bool WaitUntil(const std::function<bool(const std::string& received)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition runs with the mutex held, so it must not call Received(), and it sees all
        // bytes since connecting, not just new ones.
        return m_changed.wait_for(lock, timeout, [&] { return done(m_received); });
    }
    bool WaitForText(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitUntil(
            [&](const std::string& received) { return received.find(text) != std::string::npos; },
            timeout);
    }
    bool WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_closed; });
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    void Close() {
        if (m_socket == platform::kInvalidSocket) return;
        // Shutting down first wakes the reader from its blocking receive. The handle is closed
        // only after the join, so the reader cannot use a handle that has already been released.
        platform::ShutdownBoth(m_socket);
        if (m_reader.joinable()) m_reader.join();
        platform::CloseSocket(m_socket);
        // Makes a later Close, such as the destructor's, do nothing.
        m_socket = platform::kInvalidSocket;
    }

private:
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    bool m_closed = false;
};

}  // namespace sevrin::test
