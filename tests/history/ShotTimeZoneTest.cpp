#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "history/LocalMs.h"
#include "history/LocalToUtc.h"
#include "history/ShotTime.h"

namespace sevrin {
namespace {

using test::LocalMs;

// The offset is kept per local hour: the hours either side of a change of
// offset must each get their own.
TEST(ShotTimeTest, TheHoursAroundADaylightSavingChangeEachGetTheirOffset) {
    const char* const before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    LocalToUtc toUtc;
    std::int64_t justBefore = 0, justAfter = 0, winter = 0, summer = 0;
    // On 2026-03-29 clocks go from 02:00 to 03:00.
    ASSERT_TRUE(toUtc.Convert(LocalMs(2026, 3, 29, 1, 59, 59, 999), justBefore));
    ASSERT_TRUE(toUtc.Convert(LocalMs(2026, 3, 29, 3, 0, 0, 0), justAfter));
    ASSERT_TRUE(toUtc.Convert(LocalMs(2026, 1, 10, 12, 0, 0, 0), winter));
    ASSERT_TRUE(toUtc.Convert(LocalMs(2026, 7, 10, 12, 0, 0, 0), summer));
    if (before) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(justAfter - justBefore, 1);
    EXPECT_EQ(winter, LocalMs(2026, 1, 10, 11, 0, 0, 0));
    EXPECT_EQ(summer, LocalMs(2026, 7, 10, 10, 0, 0, 0));
}

}  // namespace
}  // namespace sevrin
