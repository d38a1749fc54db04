/*
 * Groups shots by club and works out figures for each group. Compute makes one pass that feeds
 * running statistics, then turns each group into a ClubFigures and sorts the result by bag order.
 * Each value is counted on its own, so a shot lacking one still adds to the others, and counts
 * within a club may differ.
 */
#include "history/ClubStatistics.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "history/ClubCodes.h"
#include "history/RunningCovariance.h"

namespace sevrin {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Accumulator {
    std::size_t shots = 0;
    RunningStats carry, ballSpeed, launch, spin, direction, offline;
    // Takes offline as the first value and carry as the second; the ellipse is computed from the
    // same pairs.
    RunningCovariance offlineCarry;
};

void AddIf(const ShotRecord& shot, ShotValue value, RunningStats& stats) {
    if (shot.Has(value)) stats.Add(shot.Value(value));
}

ValueFigures FiguresOf(const RunningStats& stats) {
    ValueFigures figures;
    figures.count = stats.Count();
    figures.mean = stats.Mean();
    figures.sd = stats.StandardDeviation();
    return figures;
}

}  // namespace

bool ClubStatistics::OfflineM(const ShotRecord& shot, double& offline) {
    // On a false return the output is left untouched.
    if (!shot.Has(ShotValue::CarryM) || !shot.Has(ShotValue::Direction)) return false;
    const double direction = shot.Value(ShotValue::Direction);
    // The tangent has no finite meaning at 90 degrees, and beyond it the sign would flip and put
    // the ball on the wrong side.
    if (std::fabs(direction) >= 90.0) return false;
    // A carry of 200 m at 3 degrees gives 200 * 0.0524, about 10.5 m to the right; at -3 degrees
    // it is as far to the left.
    offline = shot.Value(ShotValue::CarryM) * std::tan(direction * kPi / 180.0);
    return true;
}

std::vector<ClubFigures> ClubStatistics::Compute(const std::vector<const ShotRecord*>& shots) {
    std::map<std::string, Accumulator> clubs;
    for (const ShotRecord* shot : shots) {
        // The first shot of a club creates its empty accumulator, so every listed club has at
        // least one shot, even if none of its values are present.
        Accumulator& club = clubs[shot->Club()];
        ++club.shots;
        AddIf(*shot, ShotValue::CarryM, club.carry);
        AddIf(*shot, ShotValue::BallSpeedKmh, club.ballSpeed);
        AddIf(*shot, ShotValue::LaunchAngle, club.launch);
        AddIf(*shot, ShotValue::TotalSpin, club.spin);
        AddIf(*shot, ShotValue::Direction, club.direction);
        double offline = 0.0;
        if (OfflineM(*shot, offline)) {
            club.offline.Add(offline);
            club.offlineCarry.Add(offline, shot->Value(ShotValue::CarryM));
        }
    }
    std::vector<ClubFigures> figures;
    for (const auto& [code, club] : clubs) {
        ClubFigures each;
        each.club = code;
        each.shots = club.shots;
        each.carryM = FiguresOf(club.carry);
        each.ballSpeedKmh = FiguresOf(club.ballSpeed);
        each.launchDeg = FiguresOf(club.launch);
        each.spinRpm = FiguresOf(club.spin);
        each.directionDeg = FiguresOf(club.direction);
        each.offlineM = FiguresOf(club.offline);
        each.carryOfflineCovariance = club.offlineCarry.Covariance();
        each.ellipse = DispersionEllipse::Of(club.offlineCarry);
        figures.push_back(std::move(each));
    }
    // No club is not in the bag, so it sorts last.
    std::stable_sort(figures.begin(), figures.end(), [](const ClubFigures& a, const ClubFigures& b) {
        return ClubCodes::BagOrder(a.club) < ClubCodes::BagOrder(b.club);
    });
    return figures;
}

}  // namespace sevrin
