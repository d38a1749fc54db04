/*
 * Turns the log's time text into a plain millisecond count and back, going through whole days of a
 * Gregorian calendar computed in integers. Reading checks digits, separators and ranges before it
 * hands out a result; writing splits the count into days and a remainder. Only Format asks the
 * system for local time, and it then joins the FormatLocal path, so both kinds of text have one
 * layout. Nothing here holds state.
 */
#include "history/ShotTime.h"

#include <ctime>

#include "history/CsvFormat.h"
#include "platform/LocalTime.h"

namespace sevrin {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

bool Number(std::string_view text, std::size_t at, std::size_t digits, unsigned& value) {
    // Tests the length first, so that the loop reads no character past the end. On failure value
    // may hold a partial number, which the caller must drop.
    if (at + digits > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool LeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// H. Hinnant's days_from_civil and civil_from_days.
std::int64_t ShotTime::DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so the leap day comes last and shifts no month start. For
    // 1970-01-01 year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void ShotTime::CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month,
                             unsigned& day) {
    days += 719468;
    // Division truncates toward zero, so a negative count is lowered first to round down; doe then
    // stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string ShotTime::Format(std::chrono::system_clock::time_point when) {
    // Rounded down, not toward zero, so that millis is 0 to 999 for moments before the epoch too.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds);
    std::tm local{};
    if (!platform::LocalTime(std::chrono::system_clock::to_time_t(seconds), local)) return {};
    const std::int64_t days =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday));
    return FormatLocal(days * kMsPerDay + local.tm_hour * 3'600'000LL + local.tm_min * 60'000LL +
                       local.tm_sec * 1000LL + millis.count());
}

bool ShotTime::ParseLocal(std::string_view text, std::int64_t& localMs) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (text.size() < 16 || !Number(text, 0, 4, year) || text[4] != '-' ||
        !Number(text, 5, 2, month) || text[7] != '-' || !Number(text, 8, 2, day) ||
        (text[10] != ' ' && text[10] != 'T') || !Number(text, 11, 2, hour) || text[13] != ':' ||
        !Number(text, 14, 2, minute)) {
        return false;
    }
    std::size_t at = 16;
    if (at < text.size()) {
        if (text[at] != ':' || !Number(text, at + 1, 2, second)) return false;
        at += 3;
        if (at < text.size()) {
            if (text[at] != '.' || at + 1 == text.size()) return false;
            // Milliseconds; more digits are cut, as the writer never writes them.
            std::size_t digits = 0;
            for (std::size_t i = at + 1; i < text.size(); ++i, ++digits) {
                const char c = text[i];
                if (c < '0' || c > '9') return false;
                if (digits < 3) millis = millis * 10 + static_cast<unsigned>(c - '0');
            }
            // Pads a short fraction: ".5" reads 5, then becomes 500; ".0459" has already been cut
            // to 45.
            for (; digits < 3; ++digits) millis *= 10;
        }
    }
    // The month is tested before DaysInMonth uses it as an index. localMs is written only past
    // this point, so a refused cell leaves it untouched.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    localMs = DaysFromCivil(year, month, day) * kMsPerDay + hour * 3'600'000LL +
              minute * 60'000LL + second * 1000LL + millis;
    return true;
}

std::string ShotTime::FormatLocal(std::int64_t localMs) {
    std::int64_t days = localMs / kMsPerDay;
    std::int64_t ms = localMs % kMsPerDay;
    // -1 first gives day 0 and remainder -1; the borrow makes it day -1 and 86399999, printed as
    // 1969-12-31 23:59:59.999.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    using F = CsvFormat;
    return F::Digits(year, 4) + "-" + F::Digits(month, 2) + "-" + F::Digits(day, 2) + " " +
           F::Digits(ms / 3'600'000, 2) + ":" + F::Digits(ms / 60'000 % 60, 2) + ":" +
           F::Digits(ms / 1000 % 60, 2) + "." + F::Digits(ms % 1000, 3);
}

}  // namespace sevrin
