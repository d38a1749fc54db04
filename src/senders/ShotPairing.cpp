/*
 * One stored ball and a waiting flag do the pairing; a waiting ball is handed out once, since each
 * way out clears the flag or replaces the ball.
 */
#include "senders/ShotPairing.h"

namespace sevrin {

std::optional<BallData> ShotPairing::OnBall(const BallData& ball, Clock::time_point now) {
    std::optional<BallData> alone;
    if (m_waiting) alone = m_last;
    m_last = ball;
    m_waiting = Holds();
    m_deadline = now + m_window;
    return alone;
}

std::optional<BallData> ShotPairing::OnClub() {
    if (!m_waiting) return std::nullopt;
    m_waiting = false;
    return m_last;
}

std::optional<BallData> ShotPairing::Expire(Clock::time_point now) {
    // A now equal to the deadline already counts as ended.
    if (!m_waiting || now < m_deadline) return std::nullopt;
    m_waiting = false;
    return m_last;
}

std::optional<ShotPairing::Clock::time_point> ShotPairing::Deadline() const {
    if (!m_waiting) return std::nullopt;
    return m_deadline;
}

}  // namespace sevrin
