#pragma once

#include <optional>

#include "history/RunningCovariance.h"

namespace sevrin {

// The ellipse that holds 95 % of a club's shots if their offline and carry
// are normally distributed: centred on the means, its axes along the
// covariance matrix's eigenvectors, each half-axis sqrt(k * eigenvalue) with k
// the 95 % point of the chi-square distribution with two degrees of freedom.
struct DispersionEllipse {
    static constexpr double kChiSquare95 = 5.991464547107979;  // -2 ln 0.05
    // Fewer shots say nothing of a spread in two directions.
    static constexpr std::size_t kMinShots = 3;

    double centreOffline = 0.0;  // x
    double centreCarry = 0.0;    // y
    double semiMajor = 0.0;
    double semiMinor = 0.0;
    // The major axis's direction, in degrees from the offline axis towards
    // the carry axis, in (-90, 90].
    double angleDeg = 0.0;

    // From pairs of (offline, carry); none below kMinShots pairs.
    static std::optional<DispersionEllipse> Of(const RunningCovariance& offlineCarry);
    // From a covariance matrix (tests, and the page's own check).
    static DispersionEllipse FromCovariance(double meanX, double meanY, double varX,
                                            double varY, double cov);
};

}  // namespace sevrin
