#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SocketApi.h"

namespace sevrin::bench {

// A simulator that listens and, like GSPro, answers each shot message with
// code 200 (heartbeats and readiness get nothing): one client at a time on
// 127.0.0.1. The
// reading thread itself stamps the moment an awaited text arrives, so the
// waiter's wake-up never counts as latency; it also counts a pattern.
class SimSink {
public:
    using Clock = std::chrono::steady_clock;

    SimSink();
    ~SimSink();
    SimSink(const SimSink&) = delete;
    SimSink& operator=(const SimSink&) = delete;

    uint16_t Port() const { return m_port; }
    bool WaitClient(std::chrono::milliseconds timeout);

    // Awaits text that arrives after this call.
    void Expect(const std::string& text);
    // When the expected text arrived; false after the timeout.
    bool Arrived(Clock::time_point& at, std::chrono::milliseconds timeout);

    // Counts the pattern in what arrives from now on.
    void Count(const std::string& pattern);
    std::size_t Counted();
    // Waits until the count reaches n or nothing new came for `quiet`; returns
    // the count and when the last counted one arrived.
    std::size_t WaitCount(std::size_t n, std::chrono::milliseconds quiet, Clock::time_point& last);

private:
    void Serve();
    // Under m_mutex: the shot messages that ended in these bytes.
    int ShotsIn(const char* data, std::size_t size);

    platform::SocketHandle m_listening = platform::kInvalidSocket;
    platform::SocketHandle m_client = platform::kInvalidSocket;
    uint16_t m_port = 0;
    bool m_stopping = false;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_window;  // what arrived and may still hold the start of a match
    std::string m_expect;
    bool m_arrived = false;
    Clock::time_point m_arrivedAt;
    std::string m_pattern;
    std::size_t m_count = 0;
    Clock::time_point m_lastCounted;
    bool m_hasClient = false;
    std::string m_shotTail;  // the end of the stream, for a cut shot marker
};

}  // namespace sevrin::bench
