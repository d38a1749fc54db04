/*
 * Groups shots by the time between neighbours, so a session can last much longer than the gap.
 */
#include "history/SessionRule.h"

namespace sevrin {

bool SessionRule::SameSession(const ShotRecord& before, const ShotRecord& after) const {
    const std::int64_t apart = after.utcMs - before.utcMs;
    return (apart < 0 ? -apart : apart) < m_gap;
}

std::size_t SessionRule::StartOfLast(const std::vector<ShotRecord>& rows) const {
    if (rows.empty()) return 0;
    std::size_t start = rows.size() - 1;
    while (start > 0 && SameSession(rows[start - 1], rows[start])) --start;
    return start;
}

bool SessionRule::Open(const std::vector<ShotRecord>& rows, std::int64_t nowMs) const {
    if (rows.empty()) return false;
    const std::int64_t since = nowMs - rows.back().utcMs;
    // Both bounds are strict: with a 60-minute gap, 59 minutes either way is still open and
    // exactly 60 is not.
    return since < m_gap && since > -m_gap;
}

}  // namespace sevrin
