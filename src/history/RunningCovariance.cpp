#include "history/RunningCovariance.h"

#include <limits>

namespace sevrin {

void RunningCovariance::Add(double x, double y) {
    // The co-moment needs x's distance from the mean before it moves and y's
    // after.
    const double dx = x - m_x.Mean();
    const double before = m_x.Count() == 0 ? 0.0 : dx;
    m_x.Add(x);
    m_y.Add(y);
    m_comoment += before * (y - m_y.Mean());
}

double RunningCovariance::Covariance() const {
    if (Count() < 2) return std::numeric_limits<double>::quiet_NaN();
    return m_comoment / static_cast<double>(Count() - 1);
}

}  // namespace sevrin
