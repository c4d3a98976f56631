#include <gtest/gtest.h>

#include "vp6/postproc/postproc.h"

namespace vp6 {
namespace {

PostProcTiming Timing(unsigned level, double last, double mean, std::initializer_list<double> post) {
  PostProcTiming t{};
  t.target = 70;
  t.level = level;
  t.lastDecodeTime = last;
  t.meanDecodeTime = mean;
  int k = 0;
  for (double p : post) t.meanPostTime[k++] = p;
  return t;
}

TEST(ChoosePostProcLevel, FirstCallUsesTheDefaultEstimates) {
  // All post times 0, a 2 ms decode: estimates 1.5, 1.5, 1.25 and 1.125 times 2 ms, all
  // below Lo = 18.2 ms.
  const PostProcChoice c = ChoosePostProcLevel(Timing(0, 0.002, 0.002, {0, 0, 0, 0, 0}));
  EXPECT_EQ(c.level, 4);
  EXPECT_EQ(c.meanDecodeTime, 0.002);
  // With a 13 ms decode: 1.5 x 13 = 19.5 ms is not below Lo, 1.25 x 13 = 16.25 ms is.
  EXPECT_EQ(ChoosePostProcLevel(Timing(0, 0.013, 0.013, {0, 0, 0, 0, 0})).level, 2);
  // 17 ms: even 1.125 x 17 = 19.1 ms is not below Lo: 0.
  EXPECT_EQ(ChoosePostProcLevel(Timing(0, 0.017, 0.017, {0, 0, 0, 0, 0})).level, 0);
}

TEST(ChoosePostProcLevel, OverBudgetDropsToTheHighestLevelThatFits) {
  struct Case {
    double last;
    double post[5];
    unsigned level;
    int expected;
  };
  // Hi = 21 ms. S = D + P[1] + P[L].
  const Case cases[] = {
      {0.015, {0.001, 0.001, 0.002, 0.004, 0.008}, 4, 3},   // S = 24 ms; D + P1 + P4 = 24, + P3 = 20 < 21
      {0.015, {0.001, 0.001, 0.006, 0.006, 0.008}, 4, 1},   // only D + P1 + P1 = 17 fits
      {0.0195, {0.001, 0.001, 0.006, 0.006, 0.008}, 4, 0},  // even D + 2 P1 = 21.5 is not below Hi
      {0.030, {0.001, 0.001, 0.001, 0.001, 0.001}, 0, 0},   // decode alone over budget
  };
  for (const Case& c : cases) {
    PostProcTiming t = Timing(c.level, c.last, 0.005, {});
    for (int k = 0; k < 5; ++k) t.meanPostTime[k] = c.post[k];
    const PostProcChoice choice = ChoosePostProcLevel(t);
    EXPECT_EQ(choice.level, c.expected) << c.last;
    EXPECT_EQ(choice.meanDecodeTime, c.last);  // reset to the last decode time
  }
}

TEST(ChoosePostProcLevel, HysteresisBandKeepsTheLevel) {
  // S = D + P1 + P[L] = 0.010 + 0.001 + 0.008 = 19 ms: inside (18.2, 19.6) ms.
  const PostProcTiming t = Timing(3, 0.010, 0.004, {0.0005, 0.001, 0.002, 0.008, 0.009});
  const PostProcChoice c = ChoosePostProcLevel(t);
  EXPECT_EQ(c.level, 3);
  EXPECT_EQ(c.meanDecodeTime, 0.004);
}

TEST(ChoosePostProcLevel, BetweenMidAndHiChoosesFromTheMeanDecodeTime) {
  // S = 0.010 + 0.001 + 0.009 = 20 ms (Mid <= S <= Hi): estimates are A + P[k] against Lo.
  const PostProcTiming t = Timing(4, 0.010, 0.009, {0, 0.001, 0.002, 0.008, 0.009});
  // A + P4 = 18 ms < 18.2 ms: level 4 again, and meanDecodeTime stays.
  const PostProcChoice c = ChoosePostProcLevel(t);
  EXPECT_EQ(c.level, 4);
  EXPECT_EQ(c.meanDecodeTime, 0.009);
  PostProcTiming slower = t;
  slower.meanDecodeTime = 0.0105;  // A + P4 = 19.5, A + P3 = 18.5, A + P2 = 12.5 ms
  EXPECT_EQ(ChoosePostProcLevel(slower).level, 2);
}

TEST(ChoosePostProcLevel, ComparisonsAreStrict) {
  // S exactly Lo lies outside the band, so the level is chosen from A; the estimate
  // A + P4 = Lo is not below Lo, A + P3 = 0.75 Lo is.
  const double lo = 70 * 0.026 / 100;
  PostProcTiming t = Timing(0, lo, lo / 2, {0, 0, 0, lo / 4, lo / 2});
  ASSERT_EQ(t.meanDecodeTime + t.meanPostTime[4], lo);
  EXPECT_EQ(ChoosePostProcLevel(t).level, 3);
}

}  // namespace
}  // namespace vp6
