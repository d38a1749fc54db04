#include "core/ShotTracker.h"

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
    m_accepted = 0;
    m_refused = 0;
    m_last.shotNumber = m_lastNumber;  // a club alone carries the last number
    ++m_counts.received;
    if (!sending.connectedBefore) ++m_counts.notConnected;
}

void ShotTracker::Account(const Sending& sending) {
    m_sent += sending.sent;
    m_dropped += sending.dropped;
    m_accepted += sending.accepted;
    m_refused += sending.refused;
    // One dropped message spoils the shot, one refusal too; a sender that
    // waits for the club has sent nothing yet after the ball.
    using Delivery = ShotReport::Delivery;
    if (m_dropped > 0) {
        m_last.delivery = Delivery::NotSent;
    } else if (m_refused > 0) {
        m_last.delivery = Delivery::Refused;
    } else if (m_sent > 0) {
        m_last.delivery = m_accepted >= m_sent ? Delivery::Accepted : Delivery::Written;
    } else {
        m_last.delivery = Delivery::Pending;
    }
}

void ShotTracker::AccountOpen(const Sending& sending) {
    if (m_open) Account(sending);
}

std::int32_t ShotTracker::NumberFor(std::int32_t shotId) {
    if (shotId > m_lastNumber) {
        m_lastNumber = shotId;
    } else if (m_lastNumber < std::numeric_limits<std::int32_t>::max()) {
        ++m_lastNumber;
    }
    return m_lastNumber;
}

ShotReport ShotTracker::Complete() {
    m_open = false;
    if (m_last.delivery == ShotReport::Delivery::Accepted ||
        m_last.delivery == ShotReport::Delivery::Written) {
        ++m_counts.delivered;
    }
    return m_last;
}

ShotTracker::Outcome ShotTracker::OnBall(const BallData& ball, std::int32_t shotNumber,
                                         const Sending& sending, bool test,
                                         std::chrono::system_clock::time_point time) {
    Outcome outcome;
    if (m_open) outcome.completed.push_back(Complete());
    Begin(sending, test, time);
    outcome.began = true;
    m_last.hasBall = true;
    m_last.ball = ball;
    m_last.shotNumber = shotNumber;
    if (!test) m_lastShotId = ball.shotId;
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
    return m_lastNumber < std::numeric_limits<std::int32_t>::max() ? m_lastNumber + 1
                                                                  : m_lastNumber;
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
