#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sevrin {

// The shot log's time cell: local wall-clock time "YYYY-MM-DD HH:MM:SS.mmm",
// as the log file's lines have it. A cell read back is held as "local
// milliseconds": the wall-clock reading counted from 1970-01-01 00:00:00.000
// as if no zone and no daylight-saving change existed, so that it gives back
// the same text whatever the time zone is now.
class ShotTime {
public:
    // The moment in local time; empty when it has none (out of range).
    static std::string Format(std::chrono::system_clock::time_point when);
    // "YYYY-MM-DD HH:MM:SS.mmm"; also "T" for the space, and without the
    // milliseconds or the seconds, as a spreadsheet may save it. False for
    // anything else or an impossible date.
    static bool ParseLocal(std::string_view text, std::int64_t& localMs);
    // Local milliseconds as the writer writes them.
    static std::string FormatLocal(std::int64_t localMs);

    // Days since 1970-01-01 of a proleptic Gregorian date, and back.
    static std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
    static void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month,
                              unsigned& day);
};

}  // namespace sevrin
