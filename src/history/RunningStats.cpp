/*
 * Updates mean and squared distances with each value, so no values are stored.
 */
#include "history/RunningStats.h"

#include <cmath>
#include <limits>

namespace sevrin {

void RunningStats::Add(double value) {
    ++m_count;
    const double delta = value - m_mean;
    m_mean += delta / static_cast<double>(m_count);
    // Uses the distance before and after the mean moves: for 2 then 4, delta is 2, the mean
    // becomes 3 and 2 * 1 is added, giving variance 2.
    m_squares += delta * (value - m_mean);
}

double RunningStats::Mean() const {
    return m_count == 0 ? std::numeric_limits<double>::quiet_NaN() : m_mean;
}

double RunningStats::Variance() const {
    if (m_count < 2) return std::numeric_limits<double>::quiet_NaN();
    return m_squares / static_cast<double>(m_count - 1);
}

double RunningStats::StandardDeviation() const {
    return std::sqrt(Variance());
}

}  // namespace sevrin
