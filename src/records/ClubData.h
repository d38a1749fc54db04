#pragma once

namespace sevrin {

// One shot's club measurements, all as the device sent them (speed in km/h).
struct ClubData {
    float smash = 0.0f;
    float speed = 0.0f;  // km/h; the senders convert
    float faceToTarget = 0.0f;
    float faceToPath = 0.0f;
    float wavePath = 0.0f;  // club path
    float attackAngle = 0.0f;
    float lie = 0.0f;
    float loft = 0.0f;
    float closeRate = 0.0f;
    float hitLocX = 0.0f;  // mm, horizontal impact location
    float hitLocY = 0.0f;  // mm, vertical impact location
};

}  // namespace sevrin
