/*
 * Gets the ellipse's axes and tilt from the closed-form eigenvalues of a 2x2 covariance matrix; Of
 * feeds it the running figures once there are enough shots.
 */
#include "history/DispersionEllipse.h"

#include <algorithm>
#include <cmath>

namespace sevrin {
namespace {
constexpr double kPi = 3.14159265358979323846;
}

DispersionEllipse DispersionEllipse::FromCovariance(double meanX, double meanY, double varX,
                                                    double varY, double cov) {
    // Eigenvalues of [[varX, cov], [cov, varY]].
    const double half = (varX + varY) / 2.0;
    // With variances 4 and 1 and no covariance, half is 2.5 and radius 1.5, so the eigenvalues are
    // 4 and 1.
    const double radius = std::hypot((varX - varY) / 2.0, cov);
    const double major = half + radius;
    // For shots nearly on one line, rounding can take this just below zero, and the square root
    // would be NaN.
    const double minor = std::max(0.0, half - radius);
    DispersionEllipse ellipse;
    ellipse.centreOffline = meanX;
    ellipse.centreCarry = meanY;
    ellipse.semiMajor = std::sqrt(kChiSquare95 * major);
    ellipse.semiMinor = std::sqrt(kChiSquare95 * minor);
    double angle = radius == 0.0 ? 0.0 : 0.5 * std::atan2(2.0 * cov, varX - varY) * 180.0 / kPi;
    // Half of atan2's -180 is -90, the same axis as 90.
    if (angle <= -90.0) angle += 180.0;
    ellipse.angleDeg = angle;
    return ellipse;
}

std::optional<DispersionEllipse> DispersionEllipse::Of(const RunningCovariance& offlineCarry) {
    if (offlineCarry.Count() < kMinShots) return std::nullopt;
    return FromCovariance(offlineCarry.X().Mean(), offlineCarry.Y().Mean(),
                          offlineCarry.X().Variance(), offlineCarry.Y().Variance(),
                          offlineCarry.Covariance());
}

}  // namespace sevrin
