#pragma once

#include <array>
#include <cstdint>

namespace sevrin {

// The device's readiness report.
struct LcdStateInfo {
    int32_t flags = 0;  // the device's state code
    int32_t nums = 0;
    std::array<int32_t, 3> placement{};
};

}  // namespace sevrin
