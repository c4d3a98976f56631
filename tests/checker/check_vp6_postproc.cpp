// Checks of the post-processing routines: the four-pixel deblocking and the edge filter step over
// whole planes (targets and activity compared, planes surrounded by guard bytes) and the
// deringing of block rows.
#include <algorithm>
#include <array>
#include <vector>

#include "checker.h"
#include "vp6/postproc/postproc_routines.h"
#include "vp6/tables/postproc_tables.h"

namespace dspcheck {
namespace {

VP6_DSP_CHECKED(deblockRow4);
VP6_DSP_CHECKED(edgeFilterStep);
VP6_DSP_CHECKED(deringRow);

constexpr int kBorder = 16;

// A plane of 8x8 blocks inside a guarded buffer with a border of kBorder pixels.
struct CheckPlane {
  int width, height, stride;
  Guarded<uint8_t> bytes;
  CheckPlane(int w, int h) : width(w), height(h), stride(w + 2 * kBorder), bytes(size_t(stride) * (h + 2 * kBorder)) {}
  uint8_t* Picture() { return bytes.data() + kBorder * stride + kBorder; }
};

// Block-wise content: flat, soft noise, mid noise or anything, so that smoothing, corrections
// and every deringing weight occur.
void FillBlocks(Rng& rng, CheckPlane& plane) {
  for (int y = -kBorder; y < plane.height + kBorder; ++y) {
    for (int x = -kBorder; x < plane.width + kBorder; ++x) {
      plane.Picture()[y * plane.stride + x] = rng.Pixel();
    }
  }
  for (int by = 0; by < plane.height / 8; ++by) {
    for (int bx = 0; bx < plane.width / 8; ++bx) {
      const int amplitude = std::array{0, 2, 12, 255}[rng.Range(0, 3)];
      const int base = rng.Byte();
      for (int y = 8 * by; y < 8 * by + 8; ++y) {
        for (int x = 8 * bx; x < 8 * bx + 8; ++x) {
          plane.Picture()[y * plane.stride + x] =
              static_cast<uint8_t>(std::clamp(base + rng.Range(-amplitude, amplitude), 0, 255));
        }
      }
    }
  }
  // The rows above the picture replicate row 0, as in a decoded frame.
  for (int y = -kBorder; y < 0; ++y) {
    std::memcpy(plane.Picture() + y * plane.stride, plane.Picture(), plane.width);
  }
}

TEST_P(DspCheck, EdgeFilterStep) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("edgeFilterStep");
  Rng rng(4000);
  for (int trial = 0; trial < 400; ++trial) {
    const int columns = rng.Range(1, 20), rows = rng.Range(1, 14), q = rng.Range(0, 63);
    CheckPlane source(8 * columns, 8 * rows), targetRef(8 * columns, 8 * rows), targetFast(8 * columns, 8 * rows);
    FillBlocks(rng, source);
    Guarded<int32_t> activityRef(columns * rows), activityFast(columns * rows), bound(512);
    for (int i = 0; i < columns * rows; ++i) activityRef[i] = activityFast[i] = rng.Range(0, 3000);
    vp6::BuildBoundTableRef(bound.data(), vp6::kPostBoundLimit[q]);
    vp6::EdgeFilterPlaneDesc ref{
        source.Picture(),       source.stride,      targetRef.Picture(),     targetRef.stride,  columns, rows,
        vp6::kEdgeThreshold[q], bound.data() + 256, vp6::kPostBoundLimit[q], activityRef.data()};
    vp6::EdgeFilterPlaneDesc fast = ref;
    fast.target = targetFast.Picture();
    fast.activity = activityFast.data();
    for (int d = 0; d < rows; ++d) {
      Ref().edgeFilterStep(&ref, d);
      Fast().edgeFilterStep(&fast, d);
    }
    VP6_EXPECT_SAME(targetRef.bytes, targetFast.bytes) << columns << "x" << rows << " q " << q;
    VP6_EXPECT_SAME(activityRef, activityFast) << columns << "x" << rows << " q " << q;
  }
  CheckPlane source(640, 64), target(640, 64);
  FillBlocks(rng, source);
  Guarded<int32_t> activity(80 * 8), bound(512);
  vp6::BuildBoundTableRef(bound.data(), vp6::kPostBoundLimit[20]);
  const vp6::EdgeFilterPlaneDesc desc{
      source.Picture(),        source.stride,      target.Picture(),         target.stride,  80, 8,
      vp6::kEdgeThreshold[20], bound.data() + 256, vp6::kPostBoundLimit[20], activity.data()};
  // Steps 1-7, after which every version has done the same vertical edges (block rows 0-6).
  Time(
      "edgeFilterStep (steps 1-7 of 80 x 8 blocks)",
      [&] {
        for (int d = 1; d < 8; ++d) Ref().edgeFilterStep(&desc, d);
      },
      [&] {
        for (int d = 1; d < 8; ++d) Fast().edgeFilterStep(&desc, d);
      });
}

TEST_P(DspCheck, DeblockRow4) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("deblockRow4");
  Rng rng(4200);
  for (int trial = 0; trial < 600; ++trial) {
    const int columns = rng.Range(1, 13), rows = rng.Range(1, 6), q = rng.Range(0, 63);
    CheckPlane source(8 * columns, 8 * rows), targetRef(8 * columns, 8 * rows), targetFast(8 * columns, 8 * rows);
    FillBlocks(rng, source);
    if (rng.OneIn(4)) {  // lines of small steps (untextured) and extremes, so that every clamp occurs
      for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
          source.Picture()[y * source.stride + x] =
              rng.OneIn(3) ? (rng.OneIn(2) ? 0 : 255) : static_cast<uint8_t>(x % 8 < 4 ? 250 + rng.Range(0, 1) : 4);
        }
      }
    }
    Guarded<int32_t> bound(512);
    const int limit = rng.OneIn(8) ? rng.Range(0, 64) : vp6::kPostBoundLimit[q];
    vp6::BuildBoundTableRef(bound.data(), limit);
    vp6::EdgeFilterPlaneDesc ref{source.Picture(),
                                 source.stride,
                                 targetRef.Picture(),
                                 targetRef.stride,
                                 columns,
                                 rows,
                                 0,
                                 bound.data() + 256,
                                 limit,
                                 nullptr};
    vp6::EdgeFilterPlaneDesc fast = ref;
    fast.target = targetFast.Picture();
    for (int d = 0; d < rows; ++d) {
      Ref().deblockRow4(&ref, d);
      Fast().deblockRow4(&fast, d);
    }
    VP6_EXPECT_SAME(targetRef.bytes, targetFast.bytes) << columns << "x" << rows << " limit " << limit;
  }
  CheckPlane source(640, 16), target(640, 16);
  FillBlocks(rng, source);
  Guarded<int32_t> bound(512);
  vp6::BuildBoundTableRef(bound.data(), vp6::kPostBoundLimit[20]);
  const vp6::EdgeFilterPlaneDesc desc{
      source.Picture(),         source.stride, target.Picture(), target.stride, 80, 2, 0, bound.data() + 256,
      vp6::kPostBoundLimit[20], nullptr};
  Time(
      "deblockRow4 (80 blocks)", [&] { Ref().deblockRow4(&desc, 1); }, [&] { Fast().deblockRow4(&desc, 1); });
}

TEST_P(DspCheck, DeringRow) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("deringRow");
  Rng rng(4100);
  for (int trial = 0; trial < 3000; ++trial) {
    // Up to 70 blocks (runs of 32 and a shorter rest), now and then rows longer than the 128
    // blocks a version may take in one go.
    const int blocks = rng.OneIn(25) ? rng.Range(120, 300) : rng.OneIn(3) ? rng.Range(1, 8) : rng.Range(1, 70);
    const int q = rng.Range(0, 63);
    // Now and then strengths and edge weights beyond the tables, up to the limits of the routine.
    const bool wide = rng.OneIn(5);
    const int g = wide ? (rng.OneIn(8) ? 158 : rng.Range(0, 16)) : vp6::kDeringStrength[q];
    const int c = wide ? (rng.OneIn(8) ? -32 : rng.Range(-16, 0)) : vp6::kDeringEdgeWeight[q];
    // Three block rows; the middle one is deringed, with rows of real neighbours around it.
    CheckPlane ref(8 * blocks, 24);
    FillBlocks(rng, ref);
    if (rng.OneIn(6)) {  // extremes: every weight at its limits, every clamp of the result
      for (int y = -1; y < 25; ++y) {
        for (int x = -1; x <= 8 * blocks; ++x) {
          ref.Picture()[y * ref.stride + x] =
              rng.OneIn(2) ? (rng.OneIn(2) ? 0 : 255) : static_cast<uint8_t>(rng.Range(0, 1) * 20 + 110);
        }
      }
    }
    CheckPlane fast(8 * blocks, 24);
    fast.bytes.CopyFrom(ref.bytes);
    std::vector<uint8_t> choices(blocks);
    if (rng.OneIn(3)) {
      // Long runs of neighbours of one choice (or none), also across the runs of 32.
      uint8_t current = vp6::kDeringNone;
      for (uint8_t& choice : choices) {
        if (rng.OneIn(10)) current = static_cast<uint8_t>(rng.Range(0, 3));
        choice = current;
      }
    } else {
      const int sparse = rng.Range(0, 3);  // from every block chosen to few
      for (uint8_t& choice : choices)
        choice = rng.Range(0, 3) < sparse ? vp6::kDeringNone : static_cast<uint8_t>(rng.Range(1, 3));
    }
    Ref().deringRow(ref.Picture() + 8 * ref.stride, ref.stride, choices.data(), blocks, g, c);
    Fast().deringRow(fast.Picture() + 8 * fast.stride, fast.stride, choices.data(), blocks, g, c);
    VP6_EXPECT_SAME(ref.bytes, fast.bytes) << "trial " << trial << " blocks " << blocks << " g " << g << " c " << c;
  }
  CheckPlane plane(640, 24);
  FillBlocks(rng, plane);
  uint8_t* row = plane.Picture() + 8 * plane.stride;
  for (const uint8_t choice : {vp6::kDeringMild, vp6::kDeringStrongThrice}) {
    const std::vector<uint8_t> choices(80, choice);
    Time(
        choice == vp6::kDeringMild ? "deringRow (80 mild)" : "deringRow (80 x 3 strong)",
        [&] { Ref().deringRow(row, plane.stride, choices.data(), 80, 9, -12); },
        [&] { Fast().deringRow(row, plane.stride, choices.data(), 80, 9, -12); });
  }
  // A third of the blocks mild, in runs of one to three, as in a typical picture.
  std::vector<uint8_t> sparse(80, vp6::kDeringNone);
  for (int bx = 0; bx < 80;) {
    const int run = rng.Range(1, 3);
    for (int i = 0; i < run && bx + i < 80; ++i) sparse[bx + i] = vp6::kDeringMild;
    bx += run + rng.Range(1, 2 * run + 2);
  }
  Time(
      "deringRow (80, a third mild)", [&] { Ref().deringRow(row, plane.stride, sparse.data(), 80, 9, 0); },
      [&] { Fast().deringRow(row, plane.stride, sparse.data(), 80, 9, 0); });
}

}  // namespace
}  // namespace dspcheck
