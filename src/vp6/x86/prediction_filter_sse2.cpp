// SSE2 prediction filters: one row of eight output pixels per step, in
// 16-bit lanes. Results equal the reference versions bit for bit.
#include <cstdlib>

#include "vp6/block/prediction_filter.h"
#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/sse2_util.h"

namespace vp6 {

namespace {

// The outer taps are never positive and the inner ones never negative, so
// a filtered row is (inner + 64) - outer in unsigned 16-bit lanes:
// inner <= 160 x 255 = 40800 and outer <= 32 x 255, so nothing wraps and a
// negative result saturates to 0, which is also its clamped value.
constexpr bool TapSignsHold() {
  for (const auto& set : kFourTapFilters) {
    for (const auto& taps : set) {
      if (taps[0] > 0 || taps[3] > 0 || taps[1] < 0 || taps[2] < 0) return false;
      if (taps[1] + taps[2] > 160 || -(taps[0] + taps[3]) > 32) return false;
    }
  }
  return true;
}
static_assert(TapSignsHold(), "the unsigned four-tap arithmetic needs these tap signs and sizes");

struct FourTapWeights {
  __m128i outerBefore;  // -t0
  __m128i inner0;       // t1
  __m128i inner1;       // t2
  __m128i outerAfter;   // -t3
};

FourTapWeights WeightsOf(const int16_t* taps) {
  return {_mm_set1_epi16(static_cast<int16_t>(-taps[0])), _mm_set1_epi16(taps[1]), _mm_set1_epi16(taps[2]),
          _mm_set1_epi16(static_cast<int16_t>(-taps[3]))};
}

// Four-tap on widened rows m1, p0, p1, p2 (the pixels at -1, 0, +1, +2);
// result clamped to 0..255 in 16-bit lanes.
inline __m128i FourTapLanes(__m128i m1, __m128i p0, __m128i p1, __m128i p2, const FourTapWeights& w) {
  const __m128i inner = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p0, w.inner0), _mm_mullo_epi16(p1, w.inner1)),
                                      _mm_set1_epi16(64));  // [64, 40864], unsigned
  const __m128i outer =
      _mm_add_epi16(_mm_mullo_epi16(m1, w.outerBefore), _mm_mullo_epi16(p2, w.outerAfter));  // [0, 8160]
  const __m128i value = _mm_srli_epi16(_mm_subs_epu16(inner, outer), 7);                     // [0, 319]
  return _mm_min_epi16(value, _mm_set1_epi16(255));
}

// Bilinear on widened rows p0, p1 with weights w0 + w1 = 128: (p0 w0 + p1 w1 + 64) >> 7.
inline __m128i BilinearLanes(__m128i p0, __m128i p1, __m128i w0, __m128i w1) {
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(p0, w0), _mm_mullo_epi16(p1, w1));  // [0, 32640]
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(64)), 7);                     // [0, 255]
}

// The eight filtered rows into the contiguous prediction, two rows per
// 16-byte store: the prediction-add that follows loads two rows at a time, and
// a load covered by a single store is forwarded without a stall.
inline void StoreRows(uint8_t* prediction, const __m128i rows[8]) {
  for (int i = 0; i < 8; i += 2) sse2::StoreA(prediction + 8 * i, _mm_packus_epi16(rows[i], rows[i + 1]));
}

// Horizontal four-tap of one row of eight at p (reads p - 1 .. p + 9).
inline __m128i FourTapRow(const uint8_t* p, const FourTapWeights& w) {
  return FourTapLanes(sse2::Load8Widen(p - 1), sse2::Load8Widen(p), sse2::Load8Widen(p + 1), sse2::Load8Widen(p + 2),
                      w);
}

// The eight filtered rows (16-bit lanes, 0..255) of the 8x8 prediction.
[[gnu::always_inline]] inline void FilterRows(const uint8_t* source, const uint8_t* neighbour, int32_t stride,
                                              int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet,
                                              __m128i rows[8]) {
  const uint8_t* base = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);

  if (distance == 1 || distance == stride) {
    const bool horizontal = distance == 1;
    const std::ptrdiff_t step = horizontal ? 1 : stride;
    const int32_t fraction = horizontal ? fx : fy;
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fraction]);
      for (int i = 0; i < 8; ++i) {
        const uint8_t* p = base + i * stride;
        rows[i] = FourTapLanes(sse2::Load8Widen(p - step), sse2::Load8Widen(p), sse2::Load8Widen(p + step),
                               sse2::Load8Widen(p + 2 * step), w);
      }
    } else {
      const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fraction)));
      const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(BilinearWeight(fraction)));
      for (int i = 0; i < 8; ++i) {
        const uint8_t* p = base + i * stride;
        rows[i] = BilinearLanes(sse2::Load8Widen(p), sse2::Load8Widen(p + step), w0, w1);
      }
    }
    return;
  }

  const uint8_t* corner = distance == stride - 1 ? base - 1 : base;
  if (!fourTap) {
    const __m128i wx0 = _mm_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fx)));
    const __m128i wx1 = _mm_set1_epi16(static_cast<int16_t>(BilinearWeight(fx)));
    const __m128i wy0 = _mm_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fy)));
    const __m128i wy1 = _mm_set1_epi16(static_cast<int16_t>(BilinearWeight(fy)));
    __m128i above = BilinearLanes(sse2::Load8Widen(corner), sse2::Load8Widen(corner + 1), wx0, wx1);
    for (int i = 0; i < 8; ++i) {
      const uint8_t* p = corner + (i + 1) * stride;
      const __m128i below = BilinearLanes(sse2::Load8Widen(p), sse2::Load8Widen(p + 1), wx0, wx1);
      rows[i] = BilinearLanes(above, below, wy0, wy1);
      above = below;
    }
    return;
  }
  const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
  const FourTapWeights wy = WeightsOf(kFourTapFilters[filterSet][fy]);
  // Rolling window of four horizontally filtered rows (rows -1..2 of the corner first).
  __m128i r0 = FourTapRow(corner - stride, wx);
  __m128i r1 = FourTapRow(corner, wx);
  __m128i r2 = FourTapRow(corner + stride, wx);
  for (int i = 0; i < 8; ++i) {
    const __m128i r3 = FourTapRow(corner + (i + 2) * stride, wx);
    rows[i] = FourTapLanes(r0, r1, r2, r3, wy);
    r0 = r1;
    r1 = r2;
    r2 = r3;
  }
}

// Rows plus residual (saturating: prediction + residual stays within 16 bits
// but for residuals near the ends, where saturation gives the clamped value),
// clamped to bytes, into eight rows of destination.
inline void AddStoreRows(const __m128i rows[8], const int16_t* residual, uint8_t* destination, std::ptrdiff_t stride) {
  for (int i = 0; i < 8; i += 2) {
    const __m128i top = _mm_adds_epi16(rows[i], sse2::LoadA(residual + 8 * i));
    const __m128i bottom = _mm_adds_epi16(rows[i + 1], sse2::LoadA(residual + 8 * i + 8));
    const __m128i pixels = _mm_packus_epi16(top, bottom);
    sse2::Store8Bytes(destination + i * stride, pixels);
    sse2::Store8Bytes(destination + (i + 1) * stride, _mm_srli_si128(pixels, 8));
  }
}

}  // namespace

void PredictionFilterSse2(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                          int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet) {
  __m128i rows[8];
  FilterRows(source, neighbour, stride, fx, fy, fourTap, filterSet, rows);
  StoreRows(prediction, rows);
}

void PredictionFilterAddSse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                             int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  __m128i rows[8];
  FilterRows(source, neighbour, stride, fx, fy, fourTap, filterSet, rows);
  AddStoreRows(rows, residual, destination, stride);
}

// Eight lanes per register either way: the four quadrants in turn.
void PredictionFilterAdd16Sse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  for (int q = 0; q < 4; ++q) {
    const std::ptrdiff_t offset = QuadrantOffset(q, stride);
    __m128i rows[8];
    FilterRows(source + offset, neighbour + offset, stride, fx, fy, fourTap, filterSet, rows);
    AddStoreRows(rows, residual + q * kResidualBlockSpacing, destination + offset, stride);
  }
}

void PredictionFilterAddPairSse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination, int32_t distance) {
  for (int k = 0; k < 2; ++k) {
    __m128i rows[8];
    FilterRows(source + k * distance, neighbour + k * distance, stride, fx, fy, fourTap, filterSet, rows);
    AddStoreRows(rows, residual + k * kResidualBlockSpacing, destination + k * distance, stride);
  }
}

void CopyBlock8PredictionSse2(const uint8_t* source, int32_t sourceStride, uint8_t* prediction) {
  for (int i = 0; i < 8; i += 2) {
    const __m128i pair = _mm_unpacklo_epi64(sse2::Load8Bytes(source + i * sourceStride),
                                            sse2::Load8Bytes(source + (i + 1) * sourceStride));
    sse2::StoreA(prediction + 8 * i, pair);
  }
}

uint32_t BlockVarianceSse2(const uint8_t* pixels, int32_t stride) {
  const std::ptrdiff_t s = stride;
  const __m128i even = _mm_set1_epi16(0x00FF);  // the even columns as 16-bit lanes
  const __m128i a = _mm_and_si128(_mm_unpacklo_epi64(sse2::Load8Bytes(pixels), sse2::Load8Bytes(pixels + 2 * s)), even);
  const __m128i b =
      _mm_and_si128(_mm_unpacklo_epi64(sse2::Load8Bytes(pixels + 4 * s), sse2::Load8Bytes(pixels + 6 * s)), even);
  const __m128i sums = _mm_madd_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(1));        // 4 partial sums
  const __m128i squares = _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b));  // 4 partial sums
  const __m128i u = _mm_add_epi32(_mm_unpacklo_epi64(sums, squares), _mm_unpackhi_epi64(sums, squares));
  const __m128i v = _mm_add_epi32(u, _mm_shuffle_epi32(u, 0xB1));  // [S, S, Q, Q]
  const auto sum = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  const auto squareSum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
  return (16 * squareSum - sum * sum) >> 8;
}

}  // namespace vp6
