/*
 * Counts lines in a period that starts with a line, not on a fixed grid, and holds back those
 * beyond the burst.
 */
#include "base/LineThrottle.h"

namespace sevrin {

LineThrottle::LineThrottle(std::size_t burst, std::chrono::milliseconds period)
    : m_burst(burst), m_period(period) {}

std::optional<std::string> LineThrottle::Pass(const std::string& line, Clock::time_point now) {
    if (!m_started || now - m_periodStart >= m_period) {
        m_started = true;
        m_periodStart = now;
        // m_held stays: if two lines were held back, the first line of the new period reports
        // both.
        m_passed = 0;
    }
    if (m_passed >= m_burst) {
        ++m_held;
        return std::nullopt;
    }
    ++m_passed;
    if (m_held == 0) return line;
    const std::string note = " (" + std::to_string(m_held) +
                             (m_held == 1 ? " more line like it was" : " more lines like it were") +
                             " held back)";
    m_held = 0;
    return line + note;
}

}  // namespace sevrin
