#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sevrin {

// Keeps a kind of line that outsiders can provoke (refused requests, bad
// frames) from filling the log: at most `burst` lines per period; the lines
// held back meanwhile are counted and named by the next line let through.
// Not thread-safe: one owner, one thread.
class LineThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineThrottle(std::size_t burst = 5,
                          std::chrono::milliseconds period = std::chrono::seconds(60));

    // The line to write now (with a note of the ones held back before it),
    // or nothing when this one is held back.
    std::optional<std::string> Pass(const std::string& line, Clock::time_point now = Clock::now());

private:
    const std::size_t m_burst;
    const std::chrono::milliseconds m_period;
    Clock::time_point m_periodStart{};
    bool m_started = false;
    std::size_t m_passed = 0;
    std::uint64_t m_held = 0;
};

}  // namespace sevrin
