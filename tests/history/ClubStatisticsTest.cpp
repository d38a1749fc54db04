/*
 * Checks the arithmetic behind the per-club figures from the bottom up. The running mean,
 * deviation and covariance come first, then the ellipse drawn from a covariance, then the offline
 * distance of a single shot. The last test sends whole records through Compute, where these parts
 * meet, and compares the results with values worked out by hand. A figure that cannot be computed
 * is expected as NaN, so those cases are tested with isnan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "history/ClubStatistics.h"
#include "history/DispersionEllipse.h"
#include "history/RunningCovariance.h"
#include "history/RunningStats.h"

namespace sevrin {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Scales a variance to the 95 % ellipse: a semi-axis is the square root of an eigenvalue of the
// covariance matrix times this factor.
constexpr double kK = DispersionEllipse::kChiSquare95;

// The deviation divides by n - 1: for 1, 2, 3, 4 the squares sum to 5, giving sqrt(5/3), and a
// single value has none. In the 1e9 row the distances from the mean are -6, -3, 3 and 6, so the
// variance is 90/3 = 30. Summing raw squares near 1e18 would lose that, since a double holds about
// 16 digits.
TEST(ClubStatisticsTest, MeansAndSampleDeviationsHoldForLargeValuesToo) {
    const struct {
        std::vector<double> values;
        double mean;
        double sd;  // NaN: none
    } cases[] = {
        {{}, NAN, NAN},
        {{5}, 5, NAN},
        {{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0)},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5, std::sqrt(32.0 / 7.0)},
        {{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1e9 + 10, std::sqrt(30.0)},
        {{-3.5, -3.5, -3.5}, -3.5, 0},
    };
    for (const auto& c : cases) {
        RunningStats stats;
        for (const double v : c.values) stats.Add(v);
        EXPECT_EQ(stats.Count(), c.values.size());
        // NaN equals nothing, itself included, so a comparison with the expected value could not
        // pass here.
        if (std::isnan(c.mean)) {
            EXPECT_TRUE(std::isnan(stats.Mean()));
        } else {
            EXPECT_NEAR(stats.Mean(), c.mean, 1e-9);
        }
        if (std::isnan(c.sd)) {
            EXPECT_TRUE(std::isnan(stats.StandardDeviation())) << c.values.size();
        } else {
            EXPECT_NEAR(stats.StandardDeviation(), c.sd, 1e-9);
        }
    }
}

// Also divides by n - 1: the first row gives ((-1)(-2) + 0 + (1)(2)) / 2 = 2. The 1e6 row shows
// that a large offset in x leaves the result alone, and a single pair has no covariance.
TEST(ClubStatisticsTest, CovarianceOfPairs) {
    const struct {
        std::vector<std::pair<double, double>> pairs;
        double cov;
    } cases[] = {
        {{{1, 2}, {2, 4}, {3, 6}}, 2.0},
        {{{1, 1}, {2, 0}, {3, 1}}, 0.0},
        {{{1, 3}, {2, 2}, {3, 1}}, -1.0},
        {{{1e6 + 1, 5}, {1e6 + 2, 7}, {1e6 + 3, 9}}, 2.0},
    };
    for (const auto& c : cases) {
        RunningCovariance pairs;
        for (const auto& [x, y] : c.pairs) pairs.Add(x, y);
        EXPECT_NEAR(pairs.Covariance(), c.cov, 1e-9);
    }
    RunningCovariance one;
    one.Add(1, 2);
    EXPECT_TRUE(std::isnan(one.Covariance()));
}

// The angle is measured from the x axis (offline) towards the y axis (carry). For variances 3 and
// 1 with covariance 1, the eigenvalues are 2 ± sqrt(2) and the angle is half of atan2(2, 3 - 1),
// so 22.5 degrees. Equal variances without covariance give a circle, whose angle is fixed at 0.
TEST(ClubStatisticsTest, TheEllipseAxesAreAlongTheCovariancesEigenvectors) {
    const struct {
        double varX, varY, cov;
        double major, minor, angle;
    } cases[] = {
        {4, 1, 0, std::sqrt(4 * kK), std::sqrt(kK), 0},
        {1, 4, 0, std::sqrt(4 * kK), std::sqrt(kK), 90},
        {2, 2, 1, std::sqrt(3 * kK), std::sqrt(kK), 45},
        {2, 2, -1, std::sqrt(3 * kK), std::sqrt(kK), -45},
        {3, 1, 1, std::sqrt((2 + std::sqrt(2.0)) * kK), std::sqrt((2 - std::sqrt(2.0)) * kK), 22.5},
        {1, 1, 0, std::sqrt(kK), std::sqrt(kK), 0},
        {0, 0, 0, 0, 0, 0},
        {100, 100, 100, std::sqrt(200 * kK), 0, 45},  // on one line
    };
    for (const auto& c : cases) {
        const DispersionEllipse e = DispersionEllipse::FromCovariance(1.5, 150, c.varX, c.varY, c.cov);
        EXPECT_NEAR(e.semiMajor, c.major, 1e-9) << c.varX << " " << c.varY << " " << c.cov;
        EXPECT_NEAR(e.semiMinor, c.minor, 1e-9) << c.varX << " " << c.varY << " " << c.cov;
        EXPECT_NEAR(e.angleDeg, c.angle, 1e-9) << c.varX << " " << c.varY << " " << c.cov;
        EXPECT_EQ(e.centreOffline, 1.5);
        EXPECT_EQ(e.centreCarry, 150);
    }
    // With two degrees of freedom the chi-square quantile has a closed form, -2 ln(1 - 0.95),
    // about 5.99.
    EXPECT_NEAR(kK, -2.0 * std::log(0.05), 1e-12);
}

// Builds a record with just the values given: a NaN carry or direction leaves that slot at its
// default, meaning not measured. Values are stored as rounded hundredths, so 150 becomes 15000.
// The second character is read only when the first is not the terminator, which keeps an empty
// club name within its string.
ShotRecord Shot(const char* club, double carry, double direction) {
    ShotRecord shot;
    shot.club[0] = club[0];
    shot.club[1] = club[0] ? club[1] : 0;
    if (!std::isnan(carry)) shot.hundredths[static_cast<int>(ShotValue::CarryM)] = std::lround(carry * 100);
    if (!std::isnan(direction)) {
        shot.hundredths[static_cast<int>(ShotValue::Direction)] = std::lround(direction * 100);
    }
    return shot;
}

// Offline is carry times the tangent of the start direction, positive to the right: 150 at 2
// degrees gives about 5.24. At 90 degrees or more to either side the line never reaches the carry
// distance, so the answer is unknown, as it is when either value is absent.
TEST(ClubStatisticsTest, OfflineIsWhereAStraightFlightAlongTheStartLineComesDown) {
    const struct {
        double carry, direction;
        bool known;
        double offline;
    } cases[] = {
        {100, 45, true, 100},      {100, -45, true, -100},  {200, 0, true, 0},
        {150, 2, true, 150 * std::tan(2 * kPi / 180)},     {150, -89.99, true, 150 * std::tan(-89.99 * kPi / 180)},
        {100, 90, false, 0},       {100, -95, false, 0},    {NAN, 3, false, 0},
        {100, NAN, false, 0},
    };
    for (const auto& c : cases) {
        double offline = -1;
        EXPECT_EQ(ClubStatistics::OfflineM(Shot("7I", c.carry, c.direction), offline), c.known)
            << c.carry << " " << c.direction;
        if (c.known) {
            EXPECT_NEAR(offline, c.offline, 1e-6);
        }
    }
}

TEST(ClubStatisticsTest, FiguresPerClubInBagOrderWithEachValuesOwnCount) {
    std::vector<ShotRecord> rows = {
        Shot("PW", 100, 0),  Shot("", 50, 0),     Shot("7I", 150, 0), Shot("DR", 200, 45),
        Shot("7I", 160, 0),  Shot("DR", 220, 45), Shot("7I", 170, 0), Shot("DR", 210, 45),
        Shot("7I", NAN, 1),  // a ball without a carry
    };
    // Stored in hundredths, so this is 9000 rpm, on the PW row alone.
    rows[0].hundredths[static_cast<int>(ShotValue::TotalSpin)] = 900000;
    // These pointers refer into rows, so rows must not grow or go away while shots is in use.
    std::vector<const ShotRecord*> shots;
    for (const ShotRecord& row : rows) shots.push_back(&row);

    const std::vector<ClubFigures> clubs = ClubStatistics::Compute(shots);
    ASSERT_EQ(clubs.size(), 4u);
    EXPECT_EQ(clubs[0].club, "DR");
    EXPECT_EQ(clubs[1].club, "7I");
    EXPECT_EQ(clubs[2].club, "PW");
    EXPECT_EQ(clubs[3].club, "");

    // Four 7I shots, of which one has no carry: carry is taken over 150, 160 and 170 (mean 160,
    // deviation sqrt(200/2) = 10), while direction is taken over four values, 0, 0, 0 and 1,
    // giving 0.25.
    const ClubFigures& iron = clubs[1];
    EXPECT_EQ(iron.shots, 4u);
    EXPECT_EQ(iron.carryM.count, 3u);
    EXPECT_NEAR(iron.carryM.mean, 160, 1e-9);
    EXPECT_NEAR(iron.carryM.sd, 10, 1e-9);
    EXPECT_EQ(iron.directionDeg.count, 4u);
    EXPECT_NEAR(iron.directionDeg.mean, 0.25, 1e-9);
    EXPECT_EQ(iron.spinRpm.count, 0u);
    EXPECT_TRUE(std::isnan(iron.spinRpm.mean));
    // Straight shots: all the spread is in carry.
    ASSERT_TRUE(iron.ellipse);
    // The carry variance is 100 and the offline variance 0, so the long axis points along carry,
    // at 90 degrees.
    EXPECT_NEAR(iron.ellipse->semiMajor, std::sqrt(100 * kK), 1e-6);
    EXPECT_NEAR(iron.ellipse->semiMinor, 0, 1e-6);
    EXPECT_NEAR(iron.ellipse->angleDeg, 90, 1e-6);
    EXPECT_NEAR(iron.ellipse->centreCarry, 160, 1e-9);

    // 45 degrees right: offline equals carry, so the spread lies on the diagonal.
    const ClubFigures& driver = clubs[0];
    // Since tan 45° is 1, both variances and the covariance are 100, which makes the eigenvalues
    // 200 and 0.
    EXPECT_NEAR(driver.offlineM.mean, 210, 1e-6);
    EXPECT_NEAR(driver.carryOfflineCovariance, 100, 1e-6);
    ASSERT_TRUE(driver.ellipse);
    EXPECT_NEAR(driver.ellipse->semiMajor, std::sqrt(200 * kK), 1e-6);
    EXPECT_NEAR(driver.ellipse->angleDeg, 45, 1e-6);

    // Below three shots there is no ellipse, nor a deviation below two.
    EXPECT_FALSE(clubs[2].ellipse);
    EXPECT_EQ(clubs[2].spinRpm.count, 1u);
    EXPECT_NEAR(clubs[2].spinRpm.mean, 9000, 1e-9);
    EXPECT_TRUE(std::isnan(clubs[2].carryM.sd));
}

}  // namespace
}  // namespace sevrin
