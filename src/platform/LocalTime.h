#pragma once

#include <ctime>

namespace sevrin::platform {

// The local calendar time of a moment, without the C library's shared
// buffer, so any thread may call it. False when the moment has no local
// time (out of the C library's range); local is then left alone.
bool LocalTime(std::time_t when, std::tm& local);

}  // namespace sevrin::platform
