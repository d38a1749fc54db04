#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "history/ShotRecord.h"

namespace sevrin {

// A session is a run of shots less than an hour apart: the next shot an hour
// or more after the one before begins a new session. The gap is taken either
// way, so a clock put back (the end of daylight saving) does not split a
// session.
class SessionRule {
public:
    static constexpr std::chrono::minutes kGap{60};

    explicit SessionRule(std::chrono::milliseconds gap = kGap) : m_gap(gap.count()) {}

    bool SameSession(const ShotRecord& before, const ShotRecord& after) const;
    // Where the last session begins in rows (in file order); rows.size() when
    // there are none.
    std::size_t StartOfLast(const std::vector<ShotRecord>& rows) const;
    // Whether a shot could still join the last session (its last shot is less
    // than the gap before nowMs).
    bool Open(const std::vector<ShotRecord>& rows, std::int64_t nowMs) const;
    std::chrono::milliseconds Gap() const { return std::chrono::milliseconds(m_gap); }

private:
    std::int64_t m_gap;
};

}  // namespace sevrin
