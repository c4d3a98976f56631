/*
 * Computes percentiles on a sorted private copy, so the caller's order is kept.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace flvhost {

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  // For 10, 20, 30, 40 and p = 50 the rank is 1.5, giving 25.
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(samples.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // At p = 100 there is no higher sample to blend with.
  const std::size_t above = std::min(below + 1, samples.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  return samples[below] + (samples[above] - samples[below]) * fraction;
}

}  // namespace flvhost
