#pragma once
// Order statistics for the benchmark figures.
#include <vector>

namespace flvhost {

// The p-th percentile (0..100) by linear interpolation between the closest ranks; 0 for no samples.
double Percentile(std::vector<double> samples, double p);
inline double Median(std::vector<double> samples) { return Percentile(std::move(samples), 50.0); }

}  // namespace flvhost
