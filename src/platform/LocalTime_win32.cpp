/*
 * Converts through localtime_s, which takes the result first and returns nonzero on failure.
 */
#include <time.h>

#include "platform/LocalTime.h"

namespace sevrin::platform {

bool LocalTime(std::time_t when, std::tm& local) {
    std::tm result{};
    if (::localtime_s(&result, &when) != 0) return false;
    local = result;
    return true;
}

}  // namespace sevrin::platform
