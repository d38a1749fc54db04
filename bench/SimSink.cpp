/*
 * Accepts one client at a time on a loopback port the system picks, and searches the stream it
 * sends. The Serve thread stamps each receive, looks for the expected text and the counted pattern
 * in m_window, and answers the shot messages found by ShotsIn. Callers set what to look for with
 * Expect or Count before the data is sent, then wait on m_changed. The search state and the
 * current client are shared under m_mutex.
 */
#include "SimSink.h"

#include <algorithm>

namespace sevrin::bench {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

}  // namespace

// On failure m_port stays 0 and no thread runs, which is how a caller can tell.
SimSink::SimSink() {
    m_listening = platform::OpenTcpSocket();
    if (m_listening == platform::kInvalidSocket) return;
    platform::SetReuseAddress(m_listening);
    if (!platform::Bind(m_listening, {kLoopback, 0}) || !platform::Listen(m_listening, 4)) return;
    m_port = platform::LocalPort(m_listening);
    m_thread = std::thread(&SimSink::Serve, this);
}

SimSink::~SimSink() {
    {
        // Setting the flag and shutting the client down under one lock leaves no gap: either Serve
        // has already stored its client and the shutdown ends its receive, or it sees m_stopping
        // right after the accept.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_client != platform::kInvalidSocket) platform::ShutdownBoth(m_client);
    }
    if (m_listening != platform::kInvalidSocket) platform::ShutdownBoth(m_listening);
    if (m_thread.joinable()) m_thread.join();
    if (m_listening != platform::kInvalidSocket) platform::CloseSocket(m_listening);
}

void SimSink::Serve() {
    char buffer[65536];
    for (;;) {
        const platform::SocketHandle client = platform::Accept(m_listening);
        if (client == platform::kInvalidSocket) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                platform::CloseSocket(client);
                return;
            }
            m_client = client;
            m_hasClient = true;
            m_shotTail.clear();
            m_changed.notify_all();
        }
        for (;;) {
            const long n = platform::ReceiveSome(client, buffer, sizeof(buffer));
            // Taken before the lock, so that a caller holding the mutex does not make the arrival
            // look later.
            const Clock::time_point now = Clock::now();
            if (n <= 0) break;
            std::unique_lock<std::mutex> lock(m_mutex);
            const int shots = ShotsIn(buffer, static_cast<std::size_t>(n));
            // One byte less than the longer text is enough to complete a match cut between two
            // receives. For a pattern of 5 bytes, 4 are kept: "abc" then "de" is still found as
            // "abcde".
            const std::size_t keep = std::max(m_expect.size(), m_pattern.size()) > 0
                                         ? std::max(m_expect.size(), m_pattern.size()) - 1
                                         : 0;
            const std::size_t from = m_window.size() > keep ? m_window.size() - keep : 0;
            m_window.erase(0, from);
            m_window.append(buffer, static_cast<std::size_t>(n));
            // Only the first match sets the time; repeats are ignored until the next Expect.
            if (!m_expect.empty() && !m_arrived && m_window.find(m_expect) != std::string::npos) {
                m_arrived = true;
                m_arrivedAt = now;
                m_changed.notify_all();
            }
            if (!m_pattern.empty()) {
                // Matches end in the new bytes only: the kept tail is shorter
                // than the pattern.
                std::size_t at = 0;
                std::size_t found = 0;
                while ((at = m_window.find(m_pattern, at)) != std::string::npos) {
                    ++found;
                    at += m_pattern.size();
                }
                if (found > 0) {
                    m_count += found;
                    m_lastCounted = now;
                    m_changed.notify_all();
                }
                // Nothing counted may be counted again.
                if (found > 0) {
                    const std::size_t last = m_window.rfind(m_pattern);
                    m_window.erase(0, last + m_pattern.size());
                }
            }
            // The answers go out without the lock, so that a slow send does not hold up the
            // waiting callers.
            lock.unlock();
            static const std::string kAnswer =
                R"({"Code":200,"Message":"Shot received successfully"})" "\n";
            for (int i = 0; i < shots; ++i) {
                platform::SendSome(client, kAnswer.data(), kAnswer.size());
            }
        }
        // m_client is cleared in the same locked section that closes the socket, so the destructor
        // cannot shut down a handle already closed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasClient = false;
        m_client = platform::kInvalidSocket;
        platform::CloseSocket(client);
        if (m_stopping) return;
    }
}

// A message with both ball and club data matches only kBall and so counts once. Everything up to
// the end of the last match is dropped, so no marker counts twice, and the rest is cut to the
// length of the longer marker. If a receive ends in "ContainsBall and the next begins with
// Data":true, the first call returns 0 and the second 1.
int SimSink::ShotsIn(const char* data, std::size_t size) {
    // A ball message, a ball-and-club message, or a club message.
    static const std::string kBall = R"("ContainsBallData":true)";
    static const std::string kClub = R"("ContainsBallData":false,"ContainsClubData":true)";
    m_shotTail.append(data, size);
    int shots = 0;
    std::size_t end = 0;
    for (const std::string* marker : {&kBall, &kClub}) {
        for (std::size_t at = 0; (at = m_shotTail.find(*marker, at)) != std::string::npos;) {
            ++shots;
            at += marker->size();
            end = std::max(end, at);
        }
    }
    m_shotTail.erase(0, end);
    if (m_shotTail.size() > kClub.size()) m_shotTail.erase(0, m_shotTail.size() - kClub.size());
    return shots;
}

bool SimSink::WaitClient(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_hasClient; });
}

// Call it before sending the text. Clearing the window keeps bytes already received from
// completing a match; a pattern set by Count stays in force.
void SimSink::Expect(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window.clear();
    m_expect = text;
    m_arrived = false;
}

bool SimSink::Arrived(Clock::time_point& at, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_arrived; })) return false;
    at = m_arrivedAt;
    return true;
}

// Also drops the expected text, so Arrived has nothing to wait for until the next Expect.
void SimSink::Count(const std::string& pattern) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window.clear();
    m_expect.clear();
    m_pattern = pattern;
    m_count = 0;
}

std::size_t SimSink::Counted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

// The quiet time starts anew whenever the count grows, so the whole wait can last much longer than
// `quiet`. Comparing with `before` keeps other notifications from ending it. The result can exceed
// n, as one receive may add several matches, and `last` tells something only when the count is
// above 0.
std::size_t SimSink::WaitCount(std::size_t n, std::chrono::milliseconds quiet,
                               Clock::time_point& last) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const std::size_t before = m_count;
        if (m_count >= n) break;
        if (!m_changed.wait_for(lock, quiet, [&] { return m_count != before; })) break;
    }
    last = m_lastCounted;
    return m_count;
}

}  // namespace sevrin::bench
