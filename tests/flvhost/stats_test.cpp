/*
 * Checks that percentiles are taken from unsorted samples, with interpolation between neighbours,
 * and that an empty set gives 0.
 */
#include <gtest/gtest.h>

#include "stats.h"

namespace flvhost {
namespace {

TEST(Percentile, InterpolatesBetweenClosestRanks) {
  const std::vector<double> v = {5, 1, 4, 2, 3};
  EXPECT_DOUBLE_EQ(Median(v), 3);
  EXPECT_DOUBLE_EQ(Percentile(v, 0), 1);
  EXPECT_DOUBLE_EQ(Percentile(v, 100), 5);
  // The rank is 0.95 × 4 = 3.8 in the sorted samples, so the result lies 0.8 of the way from 4 to
  // 5.
  EXPECT_DOUBLE_EQ(Percentile(v, 95), 4.8);
  EXPECT_DOUBLE_EQ(Median({1, 2, 3, 10}), 2.5);
}

TEST(Percentile, EmptyAndSingleSamples) {
  EXPECT_DOUBLE_EQ(Median({}), 0);
  EXPECT_DOUBLE_EQ(Percentile({7}, 95), 7);
}

}  // namespace
}  // namespace flvhost
