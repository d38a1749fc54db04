#include <gtest/gtest.h>

#include <sys/resource.h>

#include "platform/OpenFileLimit.h"

namespace sevrin {
namespace {

// The soft limit goes up to the hard one, and what it reports is the limit
// now in force; raising it twice changes nothing more.
TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 64) GTEST_SKIP() << "no finite hard limit to raise to";
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::size_t limit = platform::RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(limit, std::min<std::size_t>(after.rlim_cur, 1 << 20));
    EXPECT_EQ(platform::RaiseOpenFileLimit(), limit);
    setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace sevrin
