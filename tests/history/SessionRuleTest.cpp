/*
 * Checks how a list of shot times is divided into sessions and when the last session counts as
 * over. Both questions turn on the same gap, an hour by default, and both treat a gap of exactly
 * that length as a break. Times are plain milliseconds, and the current time is passed in, so no
 * test has to wait.
 */
#include <gtest/gtest.h>

#include <vector>

#include "history/SessionRule.h"

namespace sevrin {
namespace {

constexpr std::int64_t kMinute = 60'000;

// Rows keep the order given, not sorted by time, which the cases with a clock put back rely on.
std::vector<ShotRecord> At(const std::vector<std::int64_t>& times) {
    std::vector<ShotRecord> rows;
    for (const std::int64_t t : times) {
        ShotRecord row;
        row.utcMs = t;
        rows.push_back(row);
    }
    return rows;
}

// The result is the index of the last session's first row. Gaps are taken between neighbours, so
// four shots spanning 150 minutes are still one session. The size of a step counts whatever its
// sign: 45 minutes back joins, 61 minutes back splits.
TEST(SessionRuleTest, ASessionIsARunOfShotsLessThanAnHourApart) {
    const std::int64_t t0 = 1'773'480'413'045;
    const struct {
        const char* name;
        std::vector<std::int64_t> times;
        std::size_t start;  // of the last session
    } cases[] = {
        {"no shots", {}, 0},
        {"one shot", {t0}, 0},
        {"a minute short of the hour", {t0, t0 + 59 * kMinute}, 0},
        {"a millisecond short of the hour", {t0, t0 + 60 * kMinute - 1}, 0},
        {"exactly an hour", {t0, t0 + 60 * kMinute}, 1},
        {"each less than an hour, in all three", {t0, t0 + 50 * kMinute, t0 + 100 * kMinute,
                                                   t0 + 150 * kMinute}, 0},
        {"a gap before the last two", {t0, t0 + 5 * kMinute, t0 + 200 * kMinute,
                                        t0 + 201 * kMinute}, 2},
        // The clock went back 45 minutes (daylight saving ended): one session.
        {"a clock put back", {t0, t0 + 10 * kMinute, t0 - 35 * kMinute}, 0},
        {"a clock put back by more than an hour", {t0, t0 - 61 * kMinute}, 1},
    };
    const SessionRule rule;
    for (const auto& c : cases) {
        EXPECT_EQ(rule.StartOfLast(At(c.times)), c.start) << c.name;
    }
}

TEST(SessionRuleTest, TheLastSessionIsOpenUntilAnHourAfterItsLastShot) {
    const std::int64_t t0 = 1'773'480'413'045;
    const SessionRule rule;
    const std::vector<ShotRecord> rows = At({t0 - 10 * kMinute, t0});
    EXPECT_TRUE(rule.Open(rows, t0));
    EXPECT_TRUE(rule.Open(rows, t0 + 60 * kMinute - 1));
    EXPECT_FALSE(rule.Open(rows, t0 + 60 * kMinute));
    // Without shots there is no session that could be open.
    EXPECT_FALSE(rule.Open({}, t0));
    // A shorter gap, as a test would choose.
    EXPECT_EQ(SessionRule(std::chrono::minutes(5)).StartOfLast(rows), 1u);
}

}  // namespace
}  // namespace sevrin
