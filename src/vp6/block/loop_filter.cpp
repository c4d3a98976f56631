// The prediction loop filter: plain routines (the window is small).
#include "vp6/block/loop_filter.h"
#include "common/int_math.h"

#include <cstdlib>
#include <cstring>

#include "vp6/tables/filter_tables.h"

namespace vp6 {

namespace {

// Filters the 12 lines crossing one edge; step crosses the edge, advance
// moves to the next line.
void FilterEdge(int32_t quantiser, uint8_t* pixel, std::ptrdiff_t step, std::ptrdiff_t advance) {
  // The mask keeps the table index within 0..63 whatever the quantiser holds.
  const int32_t limit = kLoopFilterLimit[quantiser & 63];
  for (int line = 0; line < kWindowSize; ++line, pixel += advance) {
    const int32_t p1 = pixel[-2 * step];
    const int32_t p0 = pixel[-step];
    const int32_t q0 = pixel[0];
    const int32_t q1 = pixel[step];
    // A step from 100, 100 to 108, 108 gives v = (24 - 8 + 4) >> 3 = 2; with a limit of at least
    // 2, p0 becomes 102 and q0 106, so both sides move towards each other by the same amount.
    const int32_t v = (3 * (q0 - p0) + p1 - q1 + 4) >> 3;  // [-128, 128]
    const int32_t f = LoopFilterCorrection(v, limit);
    pixel[-step] = common::ClampToByte(p0 + f);
    pixel[0] = common::ClampToByte(q0 - f);
  }
}

}  // namespace

// Small steps get the full correction and larger ones less and less, which leaves strong picture
// edges alone: with limit 10, v = -8 gives -8, v = -14 gives -(20 - 14) = -6 and v = 25 gives 0.
int32_t LoopFilterCorrection(int32_t v, int32_t limit) {
  const int32_t magnitude = std::abs(v);
  int32_t g = 0;
  if (magnitude <= limit) {
    g = magnitude;
  } else if (magnitude < 2 * limit) {
    g = 2 * limit - magnitude;
  }
  return v < 0 ? -g : g;
}

void CopyWindow12Ref(const uint8_t* source, int32_t sourceStride, uint8_t* window) {
  for (int r = 0; r < kWindowSize; ++r) {
    std::memcpy(window + r * kWindowStride, source + r * sourceStride, kWindowSize);
    std::memset(window + r * kWindowStride + kWindowSize, 0, kWindowStride - kWindowSize);
  }
}

void LoopFilterVerticalRef(int32_t quantiser, uint8_t* pixel, int32_t stride) {
  FilterEdge(quantiser, pixel, 1, stride);
}

void LoopFilterHorizontalRef(int32_t quantiser, uint8_t* pixel, int32_t stride) {
  FilterEdge(quantiser, pixel, stride, 1);
}

}  // namespace vp6
