#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "history/DispersionEllipse.h"
#include "history/ShotRecord.h"

namespace sevrin {

// One value's figures over a club's shots that have it.
struct ValueFigures {
    std::size_t count = 0;
    double mean = std::numeric_limits<double>::quiet_NaN();
    double sd = std::numeric_limits<double>::quiet_NaN();  // sample; NaN below 2
};

struct ClubFigures {
    std::string club;  // a club code; empty: shots without a club
    std::size_t shots = 0;
    ValueFigures carryM;
    ValueFigures ballSpeedKmh;
    ValueFigures launchDeg;
    ValueFigures spinRpm;
    ValueFigures directionDeg;
    ValueFigures offlineM;
    // Over the shots with both carry and offline.
    double carryOfflineCovariance = std::numeric_limits<double>::quiet_NaN();
    std::optional<DispersionEllipse> ellipse;
};

// Per-club figures of a set of shots, and where each shot went sideways.
class ClubStatistics {
public:
    // The clubs in bag order, shots without a club last.
    static std::vector<ClubFigures> Compute(const std::vector<const ShotRecord*>& shots);
    // How far right (+) or left (-) of the target line the ball came down,
    // had it flown straight along its start direction for its carry: the
    // device gives no landing point, so no curve is in it. False without a
    // carry or a direction, or for a direction of 90 degrees or more.
    static bool OfflineM(const ShotRecord& shot, double& offline);
};

}  // namespace sevrin
