#pragma once

#include <cstdint>

#include "history/ShotTime.h"

namespace sevrin::test {

// A wall-clock reading as local milliseconds (see ShotTime).
inline std::int64_t LocalMs(int year, unsigned month, unsigned day, int hour, int minute,
                            int second, int millis) {
    return ShotTime::DaysFromCivil(year, month, day) * 86'400'000LL + hour * 3'600'000LL +
           minute * 60'000LL + second * 1000LL + millis;
}

}  // namespace sevrin::test
