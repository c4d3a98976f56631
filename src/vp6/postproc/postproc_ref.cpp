// Reference versions of the post-processing filters: short, obvious, always built.
#include <algorithm>
#include <cstdlib>

#include "common/int_math.h"
#include "vp6/postproc/postproc_routines.h"

namespace vp6 {
namespace {

// Four-pixel deblocking of one line: p0, p1 before the edge (p1 nearest), q0, q1 after it.
inline void Deblock4Line(std::uint8_t& p0, std::uint8_t& p1, std::uint8_t& q0, std::uint8_t& q1,
                         const std::int32_t* bound) {
  const bool textured = std::abs(p1 - p0) > 1 || std::abs(q1 - q0) > 1;
  int d = 3 * (q0 - p1);  // [-765, 765]
  if (textured) d += p0 - q1;
  const int f = bound[(d + 4) >> 3];  // index [-128, 128]
  const int np1 = common::ClampToByte(p1 + f);
  const int nq0 = common::ClampToByte(q0 - f);
  if (!textured) {
    p0 = common::ClampToByte(p0 + (f >> 1));
    q1 = common::ClampToByte(q1 - (f >> 1));
  }
  p1 = static_cast<std::uint8_t>(np1);
  q0 = static_cast<std::uint8_t>(nq0);
}

// The ten-sample line filter: s[0..9] hold s[-5..4], out[0..7] receive out[-4..3].
struct LineMeasures {
  int above, below;  // capped at 255
  bool smoothed;
};

// Sums the four differences on either side of the edge, then picks a filter: smoothing of eight
// samples when both sides are flat and the step is small, otherwise a bounded correction of the
// two samples at the edge. Flatness is judged on the uncapped sums. Both branches fill out
// completely.
LineMeasures FilterLine10(const int* s, int* out, int threshold, int flatLimit, const std::int32_t* bound) {
  const int* c = s + 5;  // c[i] = s[i], i in -5..4
  int above = 0;
  for (int i = -4; i <= -1; ++i) above += std::abs(c[i] - c[i - 1]);
  int below = 0;
  for (int i = 0; i <= 3; ++i) below += std::abs(c[i + 1] - c[i]);
  LineMeasures m{std::min(above, 255), std::min(below, 255), false};
  if (above < flatLimit && below < flatLimit && std::abs(c[0] - c[-1]) < threshold) {
    // Running sum over seven samples; the centre is added once more, for a total weight of 8, and
    // 4 rounds. Positions past either end repeat the end sample, hence 3 * c[-5]. Five samples of
    // 10 followed by five of 18 start with h = 74 and give 10 11 12 13 15 16 17 18.
    int h = c[-1] + c[-2] + c[-4] + c[-3] + 3 * c[-5] + 4;
    out[0] = (c[-4] + h) >> 3;
    h += c[0] - c[-5];
    out[1] = (c[-3] + h) >> 3;
    h += c[1] - c[-5];
    out[2] = (c[-2] + h) >> 3;
    h += c[2] - c[-5];
    out[3] = (c[-1] + h) >> 3;
    h += c[3] - c[-4];
    out[4] = (c[0] + h) >> 3;
    h += c[4] - c[-3];
    out[5] = (c[1] + h) >> 3;
    h += c[4] - c[-2];
    out[6] = (c[2] + h) >> 3;
    out[7] = (h + c[4] + c[3] - c[-1]) >> 3;
    m.smoothed = true;
  } else {
    const int f = bound[(c[-2] + 3 * c[0] - 3 * c[-1] - c[1] + 4) >> 3];  // index [-128, 128]
    for (int i = 0; i < 8; ++i) out[i] = c[i - 4];
    out[3] = common::ClampToByte(c[-1] + f);
    out[4] = common::ClampToByte(c[0] - f);
  }
  return m;
}

}  // namespace

void CopyPlaneRows(const EdgeFilterPlaneDesc& p, int firstRow, int rowCount) {
  const int width = 8 * p.blockColumns;
  for (int y = firstRow; y < firstRow + rowCount; ++y) {
    std::copy_n(p.source + y * p.sourceStride, width, p.target + y * p.targetStride);
  }
}

namespace {

// Mixes each pixel in place with its four neighbours, the five weights adding up to 128. One pixel
// around the block must be readable, and strength must not be negative, or the clamp's upper bound
// would fall below its lower one.
template <int kCap>
void DeringPass(std::uint8_t* block, std::int32_t stride, int strength, int edgeWeight) {
  // The copy makes the result independent of the pixel order within a pass.
  int v[10][10];  // the block and its ring, as they were before the pass
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) v[y][x] = block[(y - 1) * stride + (x - 1)];
  }
  const int cap = std::min(3 * strength, kCap);
  // With strength 10 and cap 24, a difference of 0 gives 24, 10 gives 42 - 20 = 22, 21 gives 0,
  // and from 54 on (108 > 106) edgeWeight applies.
  auto weight = [&](int d) {
    const int twice = std::min(2 * d, 255);
    if (twice > strength + 96) return edgeWeight;
    return std::clamp(strength + 32 - twice, 0, cap);
  };
  for (int y = 1; y <= 8; ++y) {
    for (int x = 1; x <= 8; ++x) {
      const int p = v[y][x];
      const int a = v[y - 1][x], b = v[y + 1][x], l = v[y][x - 1], r = v[y][x + 1];
      const int wa = weight(std::abs(p - a)), wb = weight(std::abs(b - p));
      const int wl = weight(std::abs(p - l)), wr = weight(std::abs(r - p));
      const int sum = 64 + p * (128 - wa - wb - wl - wr) + wa * a + wb * b + wl * l + wr * r;
      block[(y - 1) * stride + (x - 1)] = static_cast<std::uint8_t>(std::min(255, std::max(0, sum) >> 7));
    }
  }
}

}  // namespace

// Fills 512 entries with x = 0 at entry 256, so a pointer to that entry can take negative indices.
// With limit 10, x = 6 and x = 14 both give 6, and x = 20 gives 0.
void BuildBoundTableRef(std::int32_t* boundTable, std::int32_t limit) {
  for (int x = -256; x < 256; ++x) boundTable[x + 256] = BoundedCorrection(x, limit);
}

void DeblockVertical4Ref(std::uint8_t* pixel, std::int32_t stride, const std::int32_t* bound) {
  for (int row = 0; row < 8; ++row) {
    std::uint8_t* q = pixel + row * stride;
    Deblock4Line(q[-2], q[-1], q[0], q[1], bound);
  }
}

void DeblockHorizontal4Ref(std::uint8_t* pixel, std::int32_t stride, const std::int32_t* bound) {
  for (int column = 0; column < 8; ++column) {
    std::uint8_t* q = pixel + column;
    Deblock4Line(q[-2 * stride], q[-stride], q[0], q[stride], bound);
  }
}

// Filters the target in place, so block rows must run top to bottom: the horizontal edge of row d
// changes the last two lines of row d - 1, and copying that row later would undo this. The
// vertical edge at 8k likewise changes two columns of block k - 1 after that block's horizontal
// edge.
void DeblockRow4Ref(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = blockRow;
  CopyPlaneRows(p, 8 * d, 8);
  std::uint8_t* row = p.target + 8 * d * p.targetStride;
  if (d >= 1) DeblockHorizontal4Ref(row, p.targetStride, p.bound);
  for (int k = 1; k < p.blockColumns; ++k) {
    DeblockVertical4Ref(row + 8 * k, p.targetStride, p.bound);
    if (d >= 1) DeblockHorizontal4Ref(row + 8 * k, p.targetStride, p.bound);
  }
}

namespace {

// The vertical edges here read the source, so neighbouring edges do not see each other's results.
// No activity is added.
void EdgeFilterLastRowRef(const EdgeFilterPlaneDesc& p, int d) {
  const int columns = p.blockColumns;
  const int t = p.threshold;
  int s[10];
  int out[8];
  // Last block row: its vertical edges, from the decoded plane, with a tighter flatness limit.
  CopyPlaneRows(p, 8 * d + 4, 4);
  // Grows with the square of t: t = 4 gives 48 >> 5 = 1 where the other rows use 3, and t = 8
  // gives 6 in both.
  const int lastFlat = (3 * t * t) >> 5;
  for (int k = 1; k < columns; ++k) {
    for (int y = 8 * d; y < 8 * d + 8; ++y) {
      const std::uint8_t* src = p.source + y * p.sourceStride + 8 * k;
      std::uint8_t* dst = p.target + y * p.targetStride + 8 * k;
      for (int i = 0; i < 10; ++i) s[i] = src[i - 5];
      const LineMeasures m = FilterLine10(s, out, t, lastFlat, p.bound);
      if (m.smoothed) {
        for (int i = 0; i < 8; ++i) dst[i - 4] = static_cast<std::uint8_t>(out[i]);
      } else {
        // Writing the other six samples of out would replace the horizontal-edge results in the
        // row's upper four lines with unfiltered pixels.
        dst[-1] = static_cast<std::uint8_t>(out[3]);
        dst[0] = static_cast<std::uint8_t>(out[4]);
      }
    }
  }
}

}  // namespace

void EdgeFilterStepRef(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const int columns = p.blockColumns;
  const int t = p.threshold;
  const int flat = (3 * t) >> 2;
  int s[10];
  int out[8];
  if (d == 0) CopyPlaneRows(p, 0, 4);
  for (int k = 0; k < columns; ++k) {
    // Horizontal edge at y = 8d: samples from the decoded plane (its top border for d = 0).
    for (int x = 8 * k; x < 8 * k + 8; ++x) {
      for (int i = 0; i < 10; ++i) s[i] = p.source[(8 * d + i - 5) * p.sourceStride + x];
      const LineMeasures m = FilterLine10(s, out, t, flat, p.bound);
      for (int i = 0; i < 8; ++i) {
        const int y = 8 * d + i - 4;
        if (y >= 0) p.target[y * p.targetStride + x] = static_cast<std::uint8_t>(out[i]);
      }
      // Each side's measure goes to the block on that side. An inner block collects 8 lines from
      // each of its four edges, at most 32 * 255 = 8160.
      if (d >= 1) p.activity[(d - 1) * columns + k] += m.above;
      if (d >= 1 || kTopBoundaryCountsActivity) p.activity[d * columns + k] += m.below;
    }
    // Vertical edge at x = 8k of block row d - 1, in place.
    if (k >= 1 && d >= 1) {
      // Reads columns 8k - 5 to 8k + 4, so the horizontal edges of blocks k - 1 and k must be
      // finished first.
      for (int y = 8 * d - 8; y < 8 * d; ++y) {
        std::uint8_t* row = p.target + y * p.targetStride + 8 * k;
        for (int i = 0; i < 10; ++i) s[i] = row[i - 5];
        const LineMeasures m = FilterLine10(s, out, t, flat, p.bound);
        for (int i = 0; i < 8; ++i) row[i - 4] = static_cast<std::uint8_t>(out[i]);
        p.activity[(d - 1) * columns + k - 1] += m.above;
        p.activity[(d - 1) * columns + k] += m.below;
      }
    }
  }
  if (d == p.blockRows - 1) EdgeFilterLastRowRef(p, d);
}

void DeringRowRef(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                  std::int32_t strength, std::int32_t edgeWeight) {
  for (int bx = 0; bx < blocks; ++bx) {
    std::uint8_t* block = row + 8 * bx;
    // Each pass starts from the previous pass's output. A choice other than the three named here
    // leaves the block untouched.
    const int passes = choices[bx] == kDeringStrongThrice ? 3 : choices[bx] == kDeringStrong ? 1 : 0;
    if (choices[bx] == kDeringMild) DeringPass<24>(block, stride, strength, edgeWeight);
    for (int pass = 0; pass < passes; ++pass) DeringPass<32>(block, stride, strength, edgeWeight);
  }
}

void FillPostProcRoutinesRef(DspTable& table) {
  table.buildBoundTable = BuildBoundTableRef;
  table.deblockRow4 = DeblockRow4Ref;
  table.edgeFilterStep = EdgeFilterStepRef;
  table.deringRow = DeringRowRef;
}

}  // namespace vp6
