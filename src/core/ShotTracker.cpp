#include "core/ShotTracker.h"

#include <algorithm>
#include <limits>

namespace sevrin {

void ShotTracker::Begin(const Sending& sending, bool test,
                        std::chrono::system_clock::time_point time) {
    m_last = ShotReport{};
    m_last.time = time;
    m_last.simulator = sending.simulator;
    m_last.simulatorConnected = sending.connectedBefore;
    m_last.test = test;
    m_open = true;
    m_hasShot = true;
    m_sent = 0;
    m_dropped = 0;
    ++m_counts.received;
    if (!sending.connectedBefore) ++m_counts.notConnected;
}

void ShotTracker::Account(const Sending& sending) {
    m_sent += sending.sent;
    m_dropped += sending.dropped;
    // One dropped message spoils the shot; a sender that waits for the club
    // has sent nothing yet after the ball.
    if (m_dropped > 0) {
        m_last.delivery = ShotReport::Delivery::NotDelivered;
    } else if (m_sent > 0) {
        m_last.delivery = ShotReport::Delivery::Delivered;
    } else {
        m_last.delivery = ShotReport::Delivery::Pending;
    }
}

ShotReport ShotTracker::Complete() {
    m_open = false;
    if (m_last.delivery == ShotReport::Delivery::Delivered) ++m_counts.delivered;
    return m_last;
}

ShotTracker::Outcome ShotTracker::OnBall(const BallData& ball, const Sending& sending, bool test,
                                         std::chrono::system_clock::time_point time) {
    Outcome outcome;
    if (m_open) outcome.completed.push_back(Complete());
    Begin(sending, test, time);
    outcome.began = true;
    m_last.hasBall = true;
    m_last.ball = ball;
    (test ? m_lastTestShotId : m_lastShotId) = ball.shotId;
    Account(sending);
    return outcome;
}

ShotTracker::Outcome ShotTracker::OnClub(const ClubData& club, const Sending& sending, bool test,
                                         std::chrono::system_clock::time_point time) {
    Outcome outcome;
    if (!m_open || m_last.test != test) {
        if (m_open) outcome.completed.push_back(Complete());
        Begin(sending, test, time);
        outcome.began = true;
    }
    m_last.hasClub = true;
    m_last.club = club;
    Account(sending);
    outcome.completed.push_back(Complete());
    return outcome;
}

std::int32_t ShotTracker::NextTestShotId() const {
    const std::int32_t last = std::max(m_lastShotId, m_lastTestShotId);
    return last < std::numeric_limits<std::int32_t>::max() ? last + 1 : last;
}

bool ShotTracker::AwaitingClub(std::chrono::system_clock::time_point now,
                               std::chrono::milliseconds window) const {
    return m_open && !m_last.test && m_last.hasBall && !m_last.hasClub &&
           now - m_last.time < window;
}

std::optional<ShotReport> ShotTracker::Close() {
    if (!m_open) return std::nullopt;
    return Complete();
}

}  // namespace sevrin
