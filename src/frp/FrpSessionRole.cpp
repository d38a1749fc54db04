/*
 * Tracks which other actors have claimed the session role. OnActor records each message with its
 * arrival time, Expire drops those silent too long, and HeldByOther scans what is left.
 * HeldByOther looks at no clock, so its answer is only as fresh as the last Expire.
 */
#include "frp/FrpSessionRole.h"

#include <cmath>

namespace sevrin {
namespace {

constexpr double kUsualHeartbeat = 2.0;
// A stated interval beyond this is taken as this, so that a claim cannot
// hold the role for days after its actor went quiet.
constexpr double kLongestHeartbeat = 60.0;

}  // namespace

void FrpSessionRole::OnActor(const std::string& from, bool session, double heartbeatSeconds,
                             bool removed, Clock::time_point now) {
    if (removed) {
        m_others.erase(from);
        return;
    }
    auto found = m_others.find(from);
    if (found == m_others.end()) {
        // At the cap only new ids are turned away; actors already in the map still get their
        // updates.
        if (m_others.size() >= m_options.maxActors) return;
        found = m_others.emplace(from, Other{}).first;
    }
    double heartbeat = heartbeatSeconds;
    if (!std::isfinite(heartbeat) || heartbeat <= 0) heartbeat = kUsualHeartbeat;
    if (heartbeat > kLongestHeartbeat) heartbeat = kLongestHeartbeat;
    Other& other = found->second;
    // Once true this stays true until the entry is erased, by a goodbye or by Expire.
    other.claimed = other.claimed || session;
    // An interval of 2 s gives 6 s of allowed silence; the cap of 60 s gives 180 s.
    other.silence = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(3 * heartbeat));
    other.seen = now;
}

std::vector<std::string> FrpSessionRole::Expire(Clock::time_point now) {
    std::vector<std::string> gone;
    for (auto it = m_others.begin(); it != m_others.end();) {
        if (now - it->second.seen >= it->second.silence) {
            gone.push_back(it->first);
            it = m_others.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

bool FrpSessionRole::HeldByOther() const {
    for (const auto& [id, other] : m_others) {
        if (other.claimed) return true;
    }
    return false;
}

}  // namespace sevrin
