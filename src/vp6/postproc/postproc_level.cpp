// The adaptive choice of the post-processing level from the measured decode and
// post-processing times.
#include "vp6/decoder_state.h"
#include "vp6/postproc/postproc.h"

namespace vp6 {

PostProcChoice ChoosePostProcLevel(const PostProcTiming& timing) {
  const double d = timing.lastDecodeTime;
  const double a = timing.meanDecodeTime;
  double p[kPostProcLevels];
  for (int k = 0; k < kPostProcLevels; ++k) p[k] = timing.meanPostTime[k];
  const unsigned current = timing.level < kPostProcLevels ? timing.level : 0;
  // Both sums are taken before the estimates below, so an unmeasured level adds 0 here.
  const double s1 = d + p[1];
  const double s = s1 + p[current];
  // Estimates for levels not measured yet.
  if (p[4] == 0) p[4] = a / 2;
  if (p[3] == 0) p[3] = a / 2;
  if (p[2] == 0) p[2] = a / 4;
  if (p[1] == 0) p[1] = a / 8;
  const double budget = timing.target;
  // With a target of 100 the three limits are 0.030, 0.028 and 0.026 seconds.
  const double hi = budget * 0.03 / 100;
  const double mid = budget * 0.028 / 100;
  const double lo = budget * 0.026 / 100;
  auto highestBelow = [&](double limit, double base) {
    for (int k = 4; k >= 1; --k) {
      if (limit > base + p[k]) return k;
    }
    return 0;
  };
  // Over budget, the last decode time replaces the mean. With target 100, d = 0.020, p[1] = 0.004
  // and p[3] = 0.008 at level 3, s is 0.032; a level then fits only if its time is below 0.006.
  if (s > hi) return {highestBelow(hi, s1), d};
  // Keeping the level inside this band prevents switching on small timing changes.
  if (lo < s && s < mid) return {static_cast<int>(current), a};
  return {highestBelow(lo, a), a};
}

int ChoosePostProcLevel(Vp6DecoderState& state) {
  PostProcTiming timing{};
  timing.target = state.postProcTarget;
  timing.level = state.postProcLevel;
  timing.lastDecodeTime = state.lastDecodeTime;
  timing.meanDecodeTime = state.meanDecodeTime;
  for (int k = 0; k < kPostProcLevels; ++k) timing.meanPostTime[k] = state.meanPostTime[k];
  const PostProcChoice choice = ChoosePostProcLevel(timing);
  // Stored at once, so an over-budget reset already shapes the next choice.
  state.meanDecodeTime = choice.meanDecodeTime;
  return choice.level;
}

}  // namespace vp6
