#pragma once

#include <cstddef>

namespace sevrin {

// Count, mean and sample standard deviation of a series, by Welford's
// method: steady for long series of large values, one pass.
class RunningStats {
public:
    void Add(double value);
    std::size_t Count() const { return m_count; }
    // NaN without values.
    double Mean() const;
    // The sample's (n - 1); NaN below two values.
    double Variance() const;
    double StandardDeviation() const;

private:
    std::size_t m_count = 0;
    double m_mean = 0.0;
    double m_squares = 0.0;  // sum of squared distances from the mean
};

}  // namespace sevrin
