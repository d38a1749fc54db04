#include <gtest/gtest.h>

#include <string>

#include "base/LineThrottle.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

// A few lines a period go through; the rest are held back and counted, and
// the first line of the next period says how many.
TEST(LineThrottleTest, PassesAFewLinesAPeriodAndCountsTheRest) {
    LineThrottle throttle(3, 60s);
    const LineThrottle::Clock::time_point t0{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(throttle.Pass("refused " + std::to_string(i), t0 + std::chrono::seconds(i)),
                  "refused " + std::to_string(i));
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(throttle.Pass("refused", t0 + 10s));
    EXPECT_FALSE(throttle.Pass("refused", t0 + 59s));
    EXPECT_EQ(throttle.Pass("refused again", t0 + 60s),
              "refused again (5 more lines like it were held back)");
    EXPECT_EQ(throttle.Pass("and again", t0 + 61s), "and again");
    EXPECT_EQ(throttle.Pass("third", t0 + 62s), "third");
    EXPECT_FALSE(throttle.Pass("held", t0 + 63s));
    EXPECT_EQ(throttle.Pass("later", t0 + 200s), "later (1 more line like it was held back)");
}

}  // namespace
}  // namespace sevrin
