#pragma once

#include <cstdint>

namespace sevrin {

// Turns local milliseconds (see ShotTime) into milliseconds since the epoch
// with the C library's time-zone rules. The zone's offset is asked once per
// local hour and kept, since rows come in time order and changes of offset
// fall on whole hours: reading a long shot log costs a few calls, not one per
// row. A wall-clock time that occurs twice (the hour after a daylight-saving
// end) is read as the C library chooses; one that never occurs is moved on.
class LocalToUtc {
public:
    // False when the C library has no such time (far out of range).
    bool Convert(std::int64_t localMs, std::int64_t& utcMs);

private:
    bool m_known = false;
    std::int64_t m_hour = 0;    // local hour of the offset kept
    std::int64_t m_offset = 0;  // utc - local, ms
};

}  // namespace sevrin
