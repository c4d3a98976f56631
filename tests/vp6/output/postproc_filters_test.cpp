// The post-processing filters on small hand-made planes, through the routine table of the level the
// program runs at.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "test_dsp.h"
#include "test_planes.h"
#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc_routines.h"
#include "vp6/tables/postproc_tables.h"

namespace vp6 {
namespace {

using testing::TestPlane;

// The filters of the CPU level the program runs at.
class PostProcFilters : public ::testing::Test {
 protected:
  const DspTable& Dsp() const { return vp6test::Dsp(); }
  // Derings the plane's first block as choice says.
  void DeringBlock(TestPlane& plane, std::uint8_t choice, int strength, int edgeWeight) const {
    Dsp().deringRow(plane.data(), plane.stride, &choice, 1, strength, edgeWeight);
  }
};

std::array<std::int32_t, 512> BoundTable(int limit) {
  std::array<std::int32_t, 512> t{};
  BuildBoundTableRef(t.data(), limit);
  return t;
}

TEST(PostProcTables, TellingEntries) {
  const std::int32_t* t = kEdgeThreshold.data();
  EXPECT_EQ(t[0], 25);
  EXPECT_EQ(t[17], 19);
  EXPECT_EQ(t[50], 9);
  EXPECT_EQ(t[63], 3);
  EXPECT_EQ(kPostBoundLimit[0], 15);
  EXPECT_EQ(kPostBoundLimit[20], 8);
  EXPECT_EQ(kPostBoundLimit[60], 1);
  for (int q = 61; q < 64; ++q) EXPECT_EQ(kPostBoundLimit[q], 0);
  EXPECT_EQ(kDeringStrength[0], 9);
  EXPECT_EQ(kDeringStrength[58], 2);
  EXPECT_EQ(kDeringEdgeWeight[0], -12);
  EXPECT_EQ(kDeringEdgeWeight[24], -2);
  EXPECT_EQ(kDeringEdgeWeight[40], 0);
  for (int q = 59; q < 64; ++q) EXPECT_EQ(kDeringStrength[q] | kDeringEdgeWeight[q], 0);
}

TEST(BoundTable, FollowsTheBoundedCorrection) {
  const auto t = BoundTable(15);
  const std::int32_t* b = t.data() + 256;
  const std::pair<int, int> cases[] = {{0, 0},     {14, 14},   {-14, -14}, {15, 15}, {16, 14}, {29, 1},  {30, 0},
                                       {-15, -15}, {-16, -14}, {-29, -1},  {-30, 0}, {255, 0}, {-256, 0}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(b[x], expected) << x;
  const auto zero = BoundTable(0);
  for (std::int32_t v : zero) EXPECT_EQ(v, 0);
}

// Deblocks block rows [0, rows) of source into target at bound limit L(0) through table dsp.
void DeblockRows(const DspTable& dsp, const TestPlane& source, TestPlane& target, int rows) {
  const auto bound = BoundTable(kPostBoundLimit[0]);
  const EdgeFilterPlaneDesc desc{
      source.data(),      source.stride,      target.data(), target.stride, source.width / 8, source.height / 8, 0,
      bound.data() + 256, kPostBoundLimit[0], nullptr};
  for (int d = 0; d < rows; ++d) dsp.deblockRow4(&desc, d);
}

TEST_F(PostProcFilters, DeblockFourPixelsAcrossAnUntexturedEdge) {
  TestPlane plane(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) plane.at(x, y) = x < 8 ? 100 : 120;
  }
  TestPlane target(16, 16, 16, 7);
  DeblockRows(Dsp(), plane, target, 1);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(target.at(6, y), 104);
    EXPECT_EQ(target.at(7, y), 108);
    EXPECT_EQ(target.at(8, y), 112);
    EXPECT_EQ(target.at(9, y), 116);
    EXPECT_EQ(target.at(5, y), 100);
    EXPECT_EQ(target.at(10, y), 120);
  }
  EXPECT_EQ(target.at(7, 8), 7);  // one block row written
  // The same edge turned on its side: the horizontal edge of the second block row (one block
  // wide, so no vertical edge meets it).
  TestPlane rows(8, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) rows.at(x, y) = y < 8 ? 100 : 120;
  }
  TestPlane rowsTarget(8, 16);
  DeblockRows(Dsp(), rows, rowsTarget, 2);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(rowsTarget.at(x, 5), 100);
    EXPECT_EQ(rowsTarget.at(x, 6), 104);
    EXPECT_EQ(rowsTarget.at(x, 7), 108);
    EXPECT_EQ(rowsTarget.at(x, 8), 112);
    EXPECT_EQ(rowsTarget.at(x, 9), 116);
    EXPECT_EQ(rowsTarget.at(x, 10), 120);
  }
}

TEST_F(PostProcFilters, DeblockTexturedEdgeMovesOnlyTheInnerPair) {
  TestPlane plane(16, 8);
  for (int y = 0; y < 8; ++y) {
    const int row[4] = {90, 100, 120, 124};  // p0, p1 | q0, q1: |q1 - q0| > 1
    for (int i = 0; i < 4; ++i) plane.at(6 + i, y) = static_cast<std::uint8_t>(row[i]);
  }
  // d = 3 * (120 - 100) + (90 - 124) = 26, f = B((26 + 4) >> 3) = 3.
  TestPlane target(16, 8);
  DeblockRows(Dsp(), plane, target, 1);
  EXPECT_EQ(target.at(6, 3), 90);
  EXPECT_EQ(target.at(7, 3), 103);
  EXPECT_EQ(target.at(8, 3), 117);
  EXPECT_EQ(target.at(9, 3), 124);
}

// Where the edges meet, a vertical edge sees the horizontal edge of the block before it but not
// that of its own block: the corner pixels differ from either order of whole passes.
TEST_F(PostProcFilters, DeblockCornerFollowsTheEdgeOrder) {
  TestPlane plane(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      plane.at(x, y) = static_cast<std::uint8_t>(100 + (x >= 8 ? 12 : 0) + (y >= 8 ? 24 : 0));
  }
  TestPlane target(16, 16);
  DeblockRows(Dsp(), plane, target, 2);
  // Edge by edge with the reference filters of one edge, in the defined order.
  TestPlane expected = plane;
  const auto bound = BoundTable(kPostBoundLimit[0]);
  DeblockVertical4Ref(&expected.at(8, 0), expected.stride, bound.data() + 256);
  DeblockHorizontal4Ref(&expected.at(0, 8), expected.stride, bound.data() + 256);
  DeblockVertical4Ref(&expected.at(8, 8), expected.stride, bound.data() + 256);
  DeblockHorizontal4Ref(&expected.at(8, 8), expected.stride, bound.data() + 256);
  EXPECT_TRUE(target.SamePicture(expected));
  // Vertical edges of the second row first, then the horizontal edge, give another corner.
  TestPlane swapped = plane;
  DeblockVertical4Ref(&swapped.at(8, 0), swapped.stride, bound.data() + 256);
  DeblockVertical4Ref(&swapped.at(8, 8), swapped.stride, bound.data() + 256);
  DeblockHorizontal4Ref(&swapped.at(0, 8), swapped.stride, bound.data() + 256);
  DeblockHorizontal4Ref(&swapped.at(8, 8), swapped.stride, bound.data() + 256);
  EXPECT_FALSE(swapped.SamePicture(expected));
}

// A two-block-row plane one block wide whose horizontal edge at y = 8 sees the line
// 100 x5 | 120 x5 in every column.
struct EdgeCase {
  TestPlane source{8, 16}, target{8, 16};
  std::vector<std::int32_t> activity = std::vector<std::int32_t>(2, 0);
  std::array<std::int32_t, 512> bound{};
  EdgeFilterPlaneDesc desc{};
  explicit EdgeCase(int quantiser) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) source.at(x, y) = y < 8 ? 100 : 120;
    }
    source.ExtendBorders();
    bound = BoundTable(kPostBoundLimit[quantiser]);
    desc = {source.data(),
            source.stride,
            target.data(),
            target.stride,
            1,
            2,
            kEdgeThreshold[quantiser],
            bound.data() + 256,
            kPostBoundLimit[quantiser],
            activity.data()};
  }
  void Run(const DspTable& dsp) {
    dsp.edgeFilterStep(&desc, 0);
    dsp.edgeFilterStep(&desc, 1);
  }
};

TEST_F(PostProcFilters, EdgeFilterSmoothsASmallStep) {
  EdgeCase c(0);
  c.Run(Dsp());
  const int expected[8] = {100, 103, 105, 108, 113, 115, 118, 120};
  for (int x = 0; x < 8; ++x) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.target.at(x, 4 + i), expected[i]) << x << "," << 4 + i;
    for (int y : {0, 1, 2, 3}) EXPECT_EQ(c.target.at(x, y), 100);
    for (int y : {12, 13, 14, 15}) EXPECT_EQ(c.target.at(x, y), 120);
  }
  // Flat lines on both sides measure nothing.
  EXPECT_EQ(c.activity[0], 0);
  EXPECT_EQ(c.activity[1], 0);
}

TEST_F(PostProcFilters, EdgeFilterCorrectsAStepAboveTheThreshold) {
  EdgeCase c(20);  // t = 19, L = 8: the step of 20 is not below t
  c.Run(Dsp());
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 16; ++y) {
      const int expected = y == 7 ? 105 : y == 8 ? 115 : y < 8 ? 100 : 120;
      EXPECT_EQ(c.target.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(PostProcFilters, EdgeFilterActivityCapsEachLineAt255) {
  EdgeCase c(0);
  // Alternate 0/255 above the edge: above = 4 * 255 per line, capped to 255.
  for (int y = 3; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) c.source.at(x, y) = (y % 2) ? 255 : 0;
  }
  c.source.ExtendBorders();
  c.Run(Dsp());
  // The top boundary's lines (border replicas against rows 0-4 = 100, 100, 100, 255, 0) also
  // measure 255 below when they count.
  EXPECT_EQ(c.activity[0], 8 * 255 + (kTopBoundaryCountsActivity ? 8 * 255 : 0));
  EXPECT_EQ(c.activity[1], 0);
}

// One block row, two blocks wide, with a vertical edge at x = 8 in every row: the last-row
// variant filters it from the decoded plane with the flatness limit (3 t t) >> 5.
TEST_F(PostProcFilters, OneBlockRowPlaneUsesTheLastRowVariant) {
  TestPlane source(16, 8), target(16, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) source.at(x, y) = x >= 8 ? 110 : (x % 2 ? 100 : 110);
  }
  source.ExtendBorders();
  const auto bound = BoundTable(kPostBoundLimit[0]);
  std::vector<std::int32_t> activity(2, 0);
  const EdgeFilterPlaneDesc desc{source.data(),     source.stride,      target.data(),      target.stride,  2, 1,
                                 kEdgeThreshold[0], bound.data() + 256, kPostBoundLimit[0], activity.data()};
  Dsp().edgeFilterStep(&desc, 0);
  // above = 40 is not below F = 18 but is below (3 * 25 * 25) >> 5 = 58: smoothed.
  const int expected[16] = {110, 100, 110, 100, 104, 104, 106, 106, 108, 109, 109, 110, 110, 110, 110, 110};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(target.at(x, y), expected[x]) << x << "," << y;
  }
  EXPECT_EQ(activity[0], 0);  // the top boundary lines are flat and the last row measures nothing
  EXPECT_EQ(activity[1], 0);
}

// The same rows as the block row above the last: the ordinary limit F = 18 applies, so the
// line gets the bounded correction f = 4 instead, and measures above = 40, below = 0.
TEST_F(PostProcFilters, BlockRowAboveTheLastUsesTheOrdinaryFlatnessLimit) {
  TestPlane source(16, 16), target(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) source.at(x, y) = x >= 8 ? 110 : (x % 2 ? 100 : 110);
  }
  source.ExtendBorders();
  const auto bound = BoundTable(kPostBoundLimit[0]);
  std::vector<std::int32_t> activity(4, 0);
  const EdgeFilterPlaneDesc desc{source.data(),     source.stride,      target.data(),      target.stride,  2, 2,
                                 kEdgeThreshold[0], bound.data() + 256, kPostBoundLimit[0], activity.data()};
  Dsp().edgeFilterStep(&desc, 0);
  Dsp().edgeFilterStep(&desc, 1);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(target.at(6, y), 110);
    EXPECT_EQ(target.at(7, y), 104) << y;
    EXPECT_EQ(target.at(8, y), 106) << y;
    EXPECT_EQ(target.at(9, y), 110);
  }
  EXPECT_EQ(activity[0], 8 * 40);  // left block of the upper row: eight lines of above = 40
  EXPECT_EQ(activity[1], 0);
  EXPECT_EQ(target.at(7, 12), 106);  // last row: smoothed from the decoded plane
}

TEST_F(PostProcFilters, OneBlockWidePlaneFiltersNoVerticalEdge) {
  // Strong structure across the row and a flat column profile: a vertical filter would move
  // the samples; with one block column only the horizontal edges (flat here) are filtered.
  TestPlane source(8, 24), target(8, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 8; ++x) source.at(x, y) = static_cast<std::uint8_t>(x < 4 ? 60 : 70);
  }
  source.ExtendBorders();
  const auto bound = BoundTable(kPostBoundLimit[0]);
  std::vector<std::int32_t> activity(3, 0);
  const EdgeFilterPlaneDesc desc{source.data(),     source.stride,      target.data(),      target.stride,  1, 3,
                                 kEdgeThreshold[0], bound.data() + 256, kPostBoundLimit[0], activity.data()};
  for (int d = 0; d < 3; ++d) Dsp().edgeFilterStep(&desc, d);
  EXPECT_TRUE(target.SamePicture(source));
}

TEST_F(PostProcFilters, StrongDeringSmoothsASmallBump) {
  TestPlane plane(8, 8, 16, 100);
  plane.at(3, 4) = 110;
  DeringBlock(plane, kDeringStrong, kDeringStrength[0], kDeringEdgeWeight[0]);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int dist = std::abs(x - 3) + std::abs(y - 4);
      EXPECT_EQ(plane.at(x, y), dist == 0 ? 103 : dist == 1 ? 102 : 100) << x << "," << y;
    }
  }
}

TEST_F(PostProcFilters, StrongDeringLeavesALargeBump) {
  TestPlane plane(8, 8, 16, 100);
  plane.at(3, 4) = 140;  // a difference of 40 gives weight 0
  const TestPlane before = plane;
  DeringBlock(plane, kDeringStrong, kDeringStrength[0], kDeringEdgeWeight[0]);
  EXPECT_TRUE(plane.SamePicture(before));
}

TEST_F(PostProcFilters, MildDeringCapsTheWeightLower) {
  // g = 9: strong cap 27, mild cap 24. A bump of 106 in a flat 100 block: the four weights
  // w(6) = 29 are capped to 27 (strong) or 24 (mild).
  TestPlane strong(8, 8, 16, 100), mild(8, 8, 16, 100);
  strong.at(4, 4) = 106;
  mild.at(4, 4) = 106;
  DeringBlock(strong, kDeringStrong, 9, -12);
  DeringBlock(mild, kDeringMild, 9, -12);
  // strong: (64 + 106 * (128 - 108) + 108 * 100) >> 7 = 101; mild: (64 + 106 * 32 + 9600) >> 7 = 102.
  EXPECT_EQ(strong.at(4, 4), 101);
  EXPECT_EQ(mild.at(4, 4), 102);
  // A ring neighbour: for 200 beside 100 (difference 100, 2d = 200 > 105) the weight is c = -12.
  TestPlane edge(8, 8, 16, 100);
  for (int y = 0; y < 8; ++y) edge.at(-1, y) = 200;
  DeringBlock(edge, kDeringMild, 9, -12);
  // x = 0: (64 + 100 * (128 + 12 - 72) + (-12) * 200 + 72 * 100) >> 7 = (64 + 6800 - 2400 + 7200) >> 7 = 91.
  EXPECT_EQ(edge.at(0, 3), 91);
  EXPECT_EQ(edge.at(1, 3), 100);
}

TEST_F(PostProcFilters, DeringWithZeroStrengthChangesNothing) {
  std::mt19937 rng(1);
  TestPlane plane(8, 8);
  testing::FillVaried(plane, rng);
  const TestPlane before = plane;
  for (int q = 59; q < 64; ++q) {
    for (const std::uint8_t choice : {kDeringMild, kDeringStrong, kDeringStrongThrice}) {
      DeringBlock(plane, choice, kDeringStrength[q], kDeringEdgeWeight[q]);
    }
  }
  EXPECT_TRUE(plane.SamePicture(before));
}

TEST_F(PostProcFilters, DeringThreeStrongPassesAreThreeSinglePasses) {
  std::mt19937 rng(2);
  TestPlane thrice(8, 8), single(8, 8);
  testing::FillVaried(thrice, rng);
  single = thrice;
  const TestPlane before = thrice;
  DeringBlock(thrice, kDeringStrongThrice, 9, -12);
  DeringBlock(single, kDeringStrong, 9, -12);
  EXPECT_FALSE(single.SamePicture(before));
  DeringBlock(single, kDeringStrong, 9, -12);
  DeringBlock(single, kDeringStrong, 9, -12);
  EXPECT_TRUE(thrice.SamePicture(single));
}

TEST_F(PostProcFilters, DeringRowGoesBlockByBlockAndSkipsTheUnchosen) {
  // Block 1 reads the right column of block 0 as block 0's pass left it; block 2 is not chosen.
  std::mt19937 rng(3);
  TestPlane row(24, 8), byBlock(24, 8);
  testing::FillVaried(row, rng);
  byBlock = row;
  const TestPlane before = row;
  const std::uint8_t choices[3] = {kDeringMild, kDeringStrong, kDeringNone};
  Dsp().deringRow(row.data(), row.stride, choices, 3, 7, -6);
  Dsp().deringRow(byBlock.data(), byBlock.stride, &choices[0], 1, 7, -6);
  Dsp().deringRow(byBlock.data() + 8, byBlock.stride, &choices[1], 1, 7, -6);
  EXPECT_TRUE(row.SamePicture(byBlock));
  for (int y = 0; y < 8; ++y) {
    for (int x = 16; x < 24; ++x) EXPECT_EQ(row.at(x, y), before.at(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace vp6
