/*
 * Converts local time to UTC by asking mktime for the start of the local hour and adding that
 * hour's offset to the full value, so milliseconds survive although mktime knows only seconds.
 */
#include "history/LocalToUtc.h"

#include <ctime>

#include "history/ShotTime.h"

namespace sevrin {
namespace {

constexpr std::int64_t kMsPerHour = 3'600'000;

// Rounds down where C++ division rounds towards zero: hour -1 belongs to day -1, not day 0, which
// keeps tm_hour within 0 to 23 before 1970.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool LocalToUtc::Convert(std::int64_t localMs, std::int64_t& utcMs) {
    const std::int64_t hour = FloorDiv(localMs, kMsPerHour);
    if (!m_known || hour != m_hour) {
        const std::int64_t days = FloorDiv(hour, 24);
        std::int64_t year = 0;
        unsigned month = 0, day = 0;
        ShotTime::CivilFromDays(days, year, month, day);
        if (year < 1900 || year > 9999) return false;
        std::tm local{};
        local.tm_year = static_cast<int>(year - 1900);
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = static_cast<int>(day);
        local.tm_hour = static_cast<int>(hour - days * 24);
        // A negative value leaves it to mktime to decide whether daylight saving applies.
        local.tm_isdst = -1;
        // std::mktime is the standard's own inverse of local time, safe on any thread.
        const std::time_t utc = std::mktime(&local);
        if (utc == static_cast<std::time_t>(-1)) return false;
        // Stored only after success, so a failed call leaves the earlier hour's offset usable.
        m_known = true;
        m_hour = hour;
        m_offset = static_cast<std::int64_t>(utc) * 1000 - hour * kMsPerHour;
    }
    utcMs = localMs + m_offset;
    return true;
}

}  // namespace sevrin
