/*
 * Converts through localtime_r into a tm of its own, copied out only on success.
 */
#include <time.h>

#include "platform/LocalTime.h"

namespace sevrin::platform {

bool LocalTime(std::time_t when, std::tm& local) {
    std::tm result{};
    if (::localtime_r(&when, &result) == nullptr) return false;
    local = result;
    return true;
}

}  // namespace sevrin::platform
