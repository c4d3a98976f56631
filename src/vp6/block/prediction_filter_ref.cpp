// Reference prediction filters and block copy.
#include <cstdlib>
#include <cstring>

#include "common/int_math.h"
#include "vp6/block/block_store.h"
#include "vp6/block/prediction_filter.h"
#include "vp6/dsp_table.h"
#include "vp6/tables/filter_tables.h"

namespace vp6 {

namespace {

// One filtered value at p along step (1: horizontal, stride: vertical).
int32_t Bilinear(const uint8_t* p, std::ptrdiff_t step, int32_t fraction) {
  // The two weights add up to 128, so equal pixels keep their value and the result needs no clamp.
  return (p[0] * (128 - BilinearWeight(fraction)) + p[step] * BilinearWeight(fraction) + 64) >> 7;  // 0..255
}

uint8_t FourTap(const uint8_t* p, std::ptrdiff_t step, const int16_t* taps) {
  // The value lies between p[0] and p[step]; the outer taps reach one pixel further on each side.
  const int32_t sum = taps[0] * p[-step] + taps[1] * p[0] + taps[2] * p[step] + taps[3] * p[2 * step];
  return common::ClampToByte((sum + 64) >> 7);
}

}  // namespace

void PredictionFilterRef(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                         int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet) {
  const uint8_t* base = source < neighbour ? source : neighbour;
  // The distance alone tells the direction. With stride 16, 1 is horizontal, 16 vertical, 17 the
  // diagonal down and right, and 15 the diagonal down and left, where the lower address is the
  // upper right pixel and the 2x2 corner lies one pixel before it.
  const std::ptrdiff_t distance = std::abs(neighbour - source);
  // Both rows are looked up before fourTap is tested, so filterSet and the fractions must be in
  // range for bilinear calls too.
  const int16_t* tapsX = kFourTapFilters[filterSet][fx];
  const int16_t* tapsY = kFourTapFilters[filterSet][fy];

  // One pass is enough here, and the fraction of the other direction is ignored.
  if (distance == 1 || distance == stride) {
    const bool horizontal = distance == 1;
    const std::ptrdiff_t step = horizontal ? 1 : stride;
    const int32_t fraction = horizontal ? fx : fy;
    const int16_t* taps = horizontal ? tapsX : tapsY;
    for (int i = 0; i < 8; ++i) {
      const uint8_t* row = base + i * stride;
      for (int j = 0; j < 8; ++j) {
        prediction[i * 8 + j] =
            fourTap ? FourTap(row + j, step, taps) : static_cast<uint8_t>(Bilinear(row + j, step, fraction));
      }
    }
    return;
  }

  // Diagonal: a horizontal pass into a temporary, then a vertical pass over it.
  const uint8_t* corner = distance == stride - 1 ? base - 1 : base;
  if (!fourTap) {
    // Nine rows, because output row i blends rows i and i + 1. Each pass rounds on its own, and
    // merging them would change results: with all weights 64, pixels 0 1 over 0 0 give 1 and 0,
    // then 1, while their mean of 0.25 would round to 0.
    int32_t horizontal[9][8];  // 0..255, not clamped
    for (int r = 0; r < 9; ++r) {
      for (int j = 0; j < 8; ++j) horizontal[r][j] = Bilinear(corner + r * stride + j, 1, fx);
    }
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const int32_t sum = horizontal[i][j] * (128 - BilinearWeight(fy)) + horizontal[i + 1][j] * BilinearWeight(fy);
        prediction[i * 8 + j] = static_cast<uint8_t>((sum + 64) >> 7);
      }
    }
    return;
  }
  // Output row i needs temporary rows i to i + 3, so the last one, 7, reads up to row 10.
  uint8_t horizontal[11][8];  // rows -1..9 of the corner, clamped
  for (int r = 0; r < 11; ++r) {
    for (int j = 0; j < 8; ++j) horizontal[r][j] = FourTap(corner + (r - 1) * stride + j, 1, tapsX);
  }
  for (int i = 0; i < 8; ++i) {
    // The + 1 skips the row above the corner, and the step is 8 because the temporary's rows are
    // packed.
    for (int j = 0; j < 8; ++j) prediction[i * 8 + j] = FourTap(&horizontal[i + 1][j], 8, tapsY);
  }
}

void PredictionFilterAddRef(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                            int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  // The block is filtered completely before any of destination is written.
  uint8_t prediction[64];
  PredictionFilterRef(source, neighbour, prediction, stride, fx, fy, fourTap, filterSet);
  PredictionAddRef(prediction, residual, destination, stride);
}

void PredictionFilterAdd16Ref(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                              int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  for (int q = 0; q < 4; ++q) {
    const std::ptrdiff_t offset = QuadrantOffset(q, stride);
    // Source and neighbour move together, so each quadrant takes the same filter path. Later
    // quadrants are read after earlier ones are written, so the source area with its margins must
    // not overlap destination.
    PredictionFilterAddRef(source + offset, neighbour + offset, stride, fx, fy, fourTap, filterSet,
                           residual + q * kResidualBlockSpacing, destination + offset);
  }
}

void PredictionFilterAddPairRef(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                                int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination,
                                int32_t distance) {
  for (int k = 0; k < 2; ++k) {
    PredictionFilterAddRef(source + k * distance, neighbour + k * distance, stride, fx, fy, fourTap, filterSet,
                           residual + k * kResidualBlockSpacing, destination + k * distance);
  }
}

uint32_t BlockVarianceRef(const uint8_t* pixels, int32_t stride) {
  uint32_t sum = 0;
  uint32_t squares = 0;
  for (int r = 0; r < 8; r += 2) {
    for (int c = 0; c < 8; c += 2) {
      const uint32_t p = pixels[r * stride + c];
      sum += p;          // <= 16 x 255
      squares += p * p;  // <= 16 x 255^2
    }
  }
  // For 16 samples, 16 Q - S^2 is 256 times the variance and never negative; it stays below 2^24,
  // so nothing wraps. Eight samples of 0 and eight of 10 give S = 80, Q = 800 and (12800 - 6400)
  // >> 8 = 25.
  return (16 * squares - sum * sum) >> 8;
}

void CopyBlock8PredictionRef(const uint8_t* source, int32_t sourceStride, uint8_t* prediction) {
  for (int i = 0; i < 8; ++i) std::memcpy(prediction + 8 * i, source + i * sourceStride, 8);
}

}  // namespace vp6
