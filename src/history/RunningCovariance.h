#pragma once

#include <cstddef>

#include "history/RunningStats.h"

namespace sevrin {

// Means, sample variances and the sample covariance of pairs, in one pass.
class RunningCovariance {
public:
    void Add(double x, double y);
    std::size_t Count() const { return m_x.Count(); }
    const RunningStats& X() const { return m_x; }
    const RunningStats& Y() const { return m_y; }
    // NaN below two pairs.
    double Covariance() const;

private:
    RunningStats m_x;
    RunningStats m_y;
    double m_comoment = 0.0;
};

}  // namespace sevrin
