#pragma once

#include <cstdint>

namespace sevrin {

// One shot's ball measurements. Speed is held in mph (converted from the
// device's km/h on the way in); everything else as the device sent it.
struct BallData {
    int32_t shotId = 0;
    float speed = 0.0f;        // mph
    float azimuth = 0.0f;      // degrees, horizontal launch direction
    float launchAngle = 0.0f;  // degrees, vertical launch angle
    float totalSpin = 0.0f;    // rpm
    float sideSpin = 0.0f;     // rpm
    float backSpin = 0.0f;     // rpm
    float carry = 0.0f;        // metres
};

}  // namespace sevrin
