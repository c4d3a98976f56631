// Routine checker for the output stage: every SSE2 post-processing routine against its
// reference on random inputs from fixed seeds, with guard bytes around every written area.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_planes.h"
#include "vp6/output/postproc_routines.h"
#include "vp6/output/postproc_tables.h"

namespace vp6 {
namespace {

using testing::TestPlane;

TEST(OutputRoutineCheck, EdgeFilterStepSse2MatchesReference) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> blocks(1, 12);
  std::uniform_int_distribution<int> quantiser(0, 63);
  for (int trial = 0; trial < 300; ++trial) {
    // Sizes are counted in 8x8 blocks, so planes run from 8 to 96 pixels a side.
    const int columns = blocks(rng), rows = blocks(rng);
    const int q = quantiser(rng);
    TestPlane source(8 * columns, 8 * rows, 16);
    testing::FillVaried(source, rng);
    // The second target is copied before any filtering, so both start out with identical bytes,
    // borders included.
    TestPlane refTarget(8 * columns, 8 * rows, 16, 0xA5), fastTarget = refTarget;
    std::vector<std::int32_t> refActivity(columns * rows, 0), fastActivity = refActivity;
    // The descriptor gets a pointer to entry 256, the middle of the table, so it can be indexed
    // from -256 to 255.
    std::vector<std::int32_t> bound(512);
    BuildBoundTableRef(bound.data(), kPostBoundLimit[q]);
    InitDspTables(DspLevel::Sse2);
    EdgeFilterPlaneDesc ref{source.data(), source.stride, refTarget.data(), refTarget.stride, columns, rows,
                            EdgeThresholdTable()[q], bound.data() + 256, kPostBoundLimit[q], refActivity.data()};
    // Both descriptors share the source, threshold and bound table. Target and activity must be
    // redirected, or the two routines would write over each other and the comparison would prove
    // nothing.
    EdgeFilterPlaneDesc fast = ref;
    fast.target = fastTarget.data();
    fast.activity = fastActivity.data();
    // Block rows are filtered in ascending order, and both routines finish a row before the next
    // one starts.
    for (int d = 0; d < rows; ++d) {
      EdgeFilterStepRef(&ref, d);
      EdgeFilterStepSse2(&fast, d);
    }
    ASSERT_EQ(refTarget.bytes, fastTarget.bytes) << columns << "x" << rows << " q " << q;  // borders are the guards
    // The activity values, one per block, are a second output and have to agree as well as the
    // pixels.
    ASSERT_EQ(refActivity, fastActivity) << columns << "x" << rows << " q " << q;
  }
}

TEST(OutputRoutineCheck, DeringPassesSse2MatchReference) {
  std::mt19937 rng(32);
  std::uniform_int_distribution<int> quantiser(0, 63);
  for (int trial = 0; trial < 3000; ++trial) {
    const int q = quantiser(rng);
    TestPlane plane(8, 8, 8);
    testing::FillVaried(plane, rng);
    // Random ring, independent of the block.
    std::uniform_int_distribution<int> any(0, 255);
    // Running from -1 to 8 covers all four sides and the corners around the 8x8 block. Corners are
    // written twice, and the later value stays.
    for (int i = -1; i <= 8; ++i) {
      plane.at(i, -1) = static_cast<std::uint8_t>(any(rng));
      plane.at(i, 8) = static_cast<std::uint8_t>(any(rng));
      plane.at(-1, i) = static_cast<std::uint8_t>(any(rng));
      plane.at(8, i) = static_cast<std::uint8_t>(any(rng));
    }
    for (const bool strong : {true, false}) {
      // Filtering happens in place, so each mode starts from fresh copies of the unfiltered plane.
      TestPlane ref = plane, fast = plane;
      // Extreme strengths beyond the tables as well, to cover the caps and edge weights.
      const int g = trial % 7 == 0 ? 16 : kDeringStrength[q];
      // Every seventh trial uses 16 and -16 in place of the table entries. In those trials the q
      // printed on failure did not set the strengths.
      const int c = trial % 7 == 0 ? -16 : kDeringEdgeWeight[q];
      if (strong) {
        DeringStrongRef(ref.data(), ref.stride, g, c);
        DeringStrongSse2(fast.data(), fast.stride, g, c);
      } else {
        DeringMildRef(ref.data(), ref.stride, g, c);
        DeringMildSse2(fast.data(), fast.stride, g, c);
      }
      // Whole planes are compared, so a change to the ring or the border by one routine fails too.
      ASSERT_EQ(ref.bytes, fast.bytes) << "q " << q << " strong " << strong;
    }
  }
}

}  // namespace
}  // namespace vp6
