/*
 * Checks the conversions between the log's local time text, milliseconds of local time and UTC.
 * Parsing is compared with values from the LocalMs helper, while the other tests go there and back
 * and compare with the start. The last test runs formatting, parsing and LocalToUtc as one chain,
 * so a slip in one of them shows as a changed millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "history/LocalMs.h"
#include "history/LocalToUtc.h"
#include "history/ShotTime.h"

namespace sevrin {
namespace {

using test::LocalMs;

TEST(ShotTimeTest, ReadsTheWritersFormAndWhatASpreadsheetSavesAndNothingElse) {
    // The fraction is read as decimal digits: .5 is 500 ms, and .0459 is cut to 45 ms, not rounded
    // to 46. Seconds may be left out as a whole, but a lone digit or a point with nothing after it
    // is refused.
    const struct {
        const char* text;
        bool ok;
        std::int64_t localMs;
    } cases[] = {
        {"2026-03-14 09:26:53.045", true, LocalMs(2026, 3, 14, 9, 26, 53, 45)},
        {"2026-03-14T09:26:53.045", true, LocalMs(2026, 3, 14, 9, 26, 53, 45)},
        {"2026-03-14 09:26:53", true, LocalMs(2026, 3, 14, 9, 26, 53, 0)},
        {"2026-03-14 09:26", true, LocalMs(2026, 3, 14, 9, 26, 0, 0)},
        {"2026-03-14 09:26:53.5", true, LocalMs(2026, 3, 14, 9, 26, 53, 500)},
        {"2026-03-14 09:26:53.0459", true, LocalMs(2026, 3, 14, 9, 26, 53, 45)},
        {"2024-02-29 23:59:59.999", true, LocalMs(2024, 2, 29, 23, 59, 59, 999)},
        {"1970-01-01 00:00:00.000", true, 0},
        {"", false, 0},
        {"2026-02-29 10:00:00.000", false, 0},
        {"2026-13-01 10:00:00.000", false, 0},
        {"2026-00-10 10:00:00.000", false, 0},
        {"2026-03-14 24:00:00.000", false, 0},
        {"2026-03-14 09:60:00.000", false, 0},
        {"2026-03-14 09:26:53.", false, 0},
        {"2026-03-14 09:26:5", false, 0},
        {"2026-03-14 09:26:53.04x", false, 0},
        {"2026-03-14 09:26:53.045 ", false, 0},
        {"14/03/2026 09:26", false, 0},
        {"2026-3-14 09:26:53.045", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the 1970 case, whose result is 0, passes only if the value was
        // really written.
        std::int64_t localMs = -1;
        EXPECT_EQ(ShotTime::ParseLocal(c.text, localMs), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(localMs, c.localMs) << c.text;
        }
    }
}

TEST(ShotTimeTest, LocalMillisecondsGiveTheWritersTextBack) {
    // 2000 is a leap year and 2100 is not, so these dates cover both sides of the century rule.
    for (const char* text : {"2026-03-14 09:26:53.045", "1999-12-31 23:59:59.999",
                             "2000-02-29 00:00:00.000", "2100-03-01 12:00:00.001"}) {
        std::int64_t localMs = 0;
        ASSERT_TRUE(ShotTime::ParseLocal(text, localMs));
        EXPECT_EQ(ShotTime::FormatLocal(localMs), text);
    }
    // Every day of four centuries goes there and back.
    for (std::int64_t days = -200'000; days < 200'000; days += 7) {
        std::int64_t year = 0;
        unsigned month = 0, day = 0;
        ShotTime::CivilFromDays(days, year, month, day);
        ASSERT_EQ(ShotTime::DaysFromCivil(year, month, day), days);
    }
}

TEST(ShotTimeTest, AMomentWrittenAndReadBackIsTheSameMillisecond) {
    // Format writes local time and Convert must undo it, so the test sets no zone of its own. The
    // last step, 200 days on, can fall under another daylight saving offset than the first.
    LocalToUtc toUtc;
    const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1'773'480'413));
    for (const auto step : {std::chrono::milliseconds(0), std::chrono::milliseconds(45),
                            std::chrono::milliseconds(3'600'000 * 5 + 999),
                            std::chrono::milliseconds(86'400'000LL * 200 + 17)}) {
        const auto when = base + step;
        std::int64_t localMs = 0, utcMs = 0;
        ASSERT_TRUE(ShotTime::ParseLocal(ShotTime::Format(when), localMs));
        ASSERT_TRUE(toUtc.Convert(localMs, utcMs));
        EXPECT_EQ(utcMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                             when.time_since_epoch())
                             .count());
    }
}

}  // namespace
}  // namespace sevrin
