// The checkpoint spacing on its own: from the picture size before anything is measured, from the
// measured decode, restore and snapshot costs after, and within the budget's share of one group.
#include <gtest/gtest.h>

#include "flv/frame_choice.h"
#include "flv/scrub_cache.h"

namespace {

using FlvClipReader::CheckpointInterval;
using FlvClipReader::DecodeCosts;

constexpr double kMs = 0.001;

struct IntervalCase {
  const char* name;
  std::uint32_t width, height, groupLength;
  std::size_t checkpointBytes, budget;
  DecodeCosts costs;
  std::uint32_t interval;
};

class Intervals : public testing::TestWithParam<IntervalCase> {};

TEST_P(Intervals, Interval) {
  const IntervalCase& c = GetParam();
  EXPECT_EQ(CheckpointInterval(c.width, c.height, c.groupLength, c.checkpointBytes, c.budget, c.costs), c.interval);
}

constexpr std::size_t kBudget = flv::kScrubMemoryBudget;
constexpr std::size_t kMiB = std::size_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, Intervals,
    testing::Values(
        // Nothing measured: the picture size.
        IntervalCase{"vga", 640, 480, 100, 0, kBudget, {}, 6},
        IntervalCase{"wide368", 640, 368, 250, 0, kBudget, {}, 7},
        IntervalCase{"fullHd", 1920, 1080, 250, 0, kBudget, {}, 2},
        IntervalCase{"hugePicture", 16384, 16384, 250, 0, kBudget, {}, 2},
        IntervalCase{"tinyPicture", 16, 16, 1000, 0, kBudget, {}, 64},
        IntervalCase{"emptyPicture", 0, 0, 1000, 0, kBudget, {}, 64},
        // Groups no longer than the interval need none.
        IntervalCase{"groupOfSix", 640, 480, 6, 0, kBudget, {}, 0},
        IntervalCase{"groupOfSeven", 640, 480, 7, 0, kBudget, {}, 6},
        IntervalCase{"singleFrameGroup", 640, 480, 1, 0, kBudget, {}, 0},
        // Measured: 4 ms from a checkpoint, the restore and the delivered frame included.
        IntervalCase{"slowDecode", 640, 368, 250, 0, kBudget, {1.5 * kMs, 1.3 * kMs, 0.1 * kMs, 0.05 * kMs}, 2},
        IntervalCase{"fastDecode", 640, 480, 250, 0, kBudget, {0.3 * kMs, 0.25 * kMs, 0.05 * kMs, 0.05 * kMs}, 15},
        IntervalCase{"passedNotMeasured", 640, 480, 250, 0, kBudget, {1 * kMs, 0, 0.1 * kMs, 0}, 3},
        IntervalCase{"restoreTakesTheTime", 640, 480, 250, 0, kBudget, {3 * kMs, 3 * kMs, 2 * kMs, 0}, 2},
        IntervalCase{"almostFree", 640, 480, 1000, 0, kBudget, {1e-6, 1e-6, 0, 0}, 64},
        IntervalCase{"verySlowLargePicture", 4096, 2160, 250, 0, kBudget, {40 * kMs, 35 * kMs, 2 * kMs, 1 * kMs}, 2},
        // Measured snapshots cost playback at most its share: 0.4 ms each over 1 ms frames wants 5 apart.
        IntervalCase{"costlySnapshots", 640, 480, 250, 0, kBudget, {1 * kMs, 0.9 * kMs, 0.1 * kMs, 0.39 * kMs}, 5},
        IntervalCase{"snapshotsCostMoreThanFrames", 640, 480, 250, 0, kBudget, {0.1 * kMs, 0.1 * kMs, 0, 1 * kMs}, 64},
        // Before a delivered frame is measured the other costs do not count.
        IntervalCase{"onlySnapshotMeasured", 640, 480, 100, 0, kBudget, {0, 0, 0, 1 * kMs}, 6},
        // The group's share of the budget (a quarter): 64 checkpoints of 1 MiB.
        IntervalCase{"budgetShare", 640, 368, 250, kMiB, kBudget, {1.5 * kMs, 1.3 * kMs, 0.1 * kMs, 0.05 * kMs}, 4},
        IntervalCase{"shareNotReached", 640, 368, 120, kMiB, kBudget, {1.5 * kMs, 1.3 * kMs, 0.1 * kMs, 0.05 * kMs}, 2},
        IntervalCase{"twoFit", 640, 480, 100, kMiB, 8 * kMiB, {}, 50},
        IntervalCase{"noneFits", 640, 480, 100, 8 * kMiB, 8 * kMiB, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MovingAverage, StartsWithTheFirstAndFollowsByAnEighth) {
  using FlvClipReader::MovingAverage;
  EXPECT_DOUBLE_EQ(MovingAverage(0, 0.008), 0.008);
  EXPECT_DOUBLE_EQ(MovingAverage(0.008, 0.016), 0.009);
  EXPECT_DOUBLE_EQ(MovingAverage(0.008, 0), 0.007);
  EXPECT_DOUBLE_EQ(MovingAverage(0.008, -1), 0.008);  // a reading that went backwards says nothing
}

}  // namespace
