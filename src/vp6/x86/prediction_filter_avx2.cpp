// AVX2 prediction filters: two rows of eight output pixels per step, one row in each 128-bit
// half of a register of 16-bit lanes, with the SSE2 version's arithmetic (see
// prediction_filter_sse2.cpp for why the four-tap sums cannot wrap). Results equal the
// reference versions bit for bit.
//
// Built with -mavx2: everything here is file-local, so that no inline function compiled for
// AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"

namespace vp6 {

namespace {

struct FourTapWeights {
  __m256i outerBefore;  // -t0
  __m256i inner0;       // t1
  __m256i inner1;       // t2
  __m256i outerAfter;   // -t3
};

FourTapWeights WeightsOf(const int16_t* taps) {
  return {_mm256_set1_epi16(static_cast<int16_t>(-taps[0])), _mm256_set1_epi16(taps[1]), _mm256_set1_epi16(taps[2]),
          _mm256_set1_epi16(static_cast<int16_t>(-taps[3]))};
}

// Four-tap on widened pixels at -1, 0, +1, +2: (inner + 64 - outer) >> 7, clamped to 0..255.
inline __m256i FourTapLanes(__m256i m1, __m256i p0, __m256i p1, __m256i p2, const FourTapWeights& w) {
  const __m256i inner =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p0, w.inner0), _mm256_mullo_epi16(p1, w.inner1)),
                       _mm256_set1_epi16(64));  // [64, 40864], unsigned
  const __m256i outer =
      _mm256_add_epi16(_mm256_mullo_epi16(m1, w.outerBefore), _mm256_mullo_epi16(p2, w.outerAfter));  // [0, 8160]
  const __m256i value = _mm256_srli_epi16(_mm256_subs_epu16(inner, outer), 7);                        // [0, 319]
  return _mm256_min_epi16(value, _mm256_set1_epi16(255));
}

// Bilinear on widened pixels with weights w0 + w1 = 128: (p0 w0 + p1 w1 + 64) >> 7.
inline __m256i BilinearLanes(__m256i p0, __m256i p1, __m256i w0, __m256i w1) {
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(p0, w0), _mm256_mullo_epi16(p1, w1));  // [0, 32640]
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(64)), 7);                     // [0, 255]
}

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Eight bytes at a and at b, widened: a in the low half, b in the high half.
inline __m256i Rows(const uint8_t* a, const uint8_t* b) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(a), Load8(b)));
}

// The low half of hi after the high half of lo: [lo's second row | hi's first row].
inline __m256i Between(__m256i lo, __m256i hi) { return _mm256_permute2x128_si256(lo, hi, 0x21); }

// The four results [rows 2k | rows 2k + 1] into the contiguous prediction, 32 bytes per store
// (the prediction-add that follows loads 16 bytes at a time, each within one store).
inline void StoreRows(uint8_t* prediction, const __m256i rows[4]) {
  for (int k = 0; k < 4; k += 2) {
    // packus per half: [row 2k, row 2k + 2 | row 2k + 1, row 2k + 3]; the permute restores row order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rows[k], rows[k + 1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prediction + 16 * k), packed);
  }
}

// Horizontal four-tap of rows a and b (eight pixels each, reading -1 .. +9).
inline __m256i FourTapRows(const uint8_t* a, const uint8_t* b, const FourTapWeights& w) {
  return FourTapLanes(Rows(a - 1, b - 1), Rows(a, b), Rows(a + 1, b + 1), Rows(a + 2, b + 2), w);
}

}  // namespace

void PredictionFilterAvx2(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                          int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet) {
  const uint8_t* base = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);
  const std::ptrdiff_t s = stride;
  __m256i rows[4];

  if (distance == 1 || distance == stride) {
    const std::ptrdiff_t step = distance == 1 ? 1 : s;
    const int32_t fraction = distance == 1 ? fx : fy;
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fraction]);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* a = base + 2 * k * s;
        const uint8_t* b = a + s;
        rows[k] = FourTapLanes(Rows(a - step, b - step), Rows(a, b), Rows(a + step, b + step),
                               Rows(a + 2 * step, b + 2 * step), w);
      }
    } else {
      const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fraction)));
      const __m256i w1 = _mm256_set1_epi16(static_cast<int16_t>(BilinearWeight(fraction)));
      for (int k = 0; k < 4; ++k) {
        const uint8_t* a = base + 2 * k * s;
        rows[k] = BilinearLanes(Rows(a, a + s), Rows(a + step, a + s + step), w0, w1);
      }
    }
    StoreRows(prediction, rows);
    return;
  }

  const uint8_t* corner = distance == stride - 1 ? base - 1 : base;
  if (!fourTap) {
    const __m256i wx0 = _mm256_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fx)));
    const __m256i wx1 = _mm256_set1_epi16(static_cast<int16_t>(BilinearWeight(fx)));
    const __m256i wy0 = _mm256_set1_epi16(static_cast<int16_t>(128 - BilinearWeight(fy)));
    const __m256i wy1 = _mm256_set1_epi16(static_cast<int16_t>(BilinearWeight(fy)));
    // Horizontal pass of rows 0..8 in pairs [0|1], [2|3], .., [8|8].
    __m256i h[5];
    for (int j = 0; j < 5; ++j) {
      const uint8_t* a = corner + 2 * j * s;
      const uint8_t* b = j < 4 ? a + s : a;
      h[j] = BilinearLanes(Rows(a, b), Rows(a + 1, b + 1), wx0, wx1);
    }
    for (int k = 0; k < 4; ++k) rows[k] = BilinearLanes(h[k], Between(h[k], h[k + 1]), wy0, wy1);
    StoreRows(prediction, rows);
    return;
  }
  const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
  const FourTapWeights wy = WeightsOf(kFourTapFilters[filterSet][fy]);
  // Horizontal pass of rows -1..9 in pairs [-1|0], [1|2], .., [7|8], [9|9].
  __m256i h[6];
  for (int j = 0; j < 6; ++j) {
    const uint8_t* a = corner + (2 * j - 1) * s;
    h[j] = FourTapRows(a, j < 5 ? a + s : a, wx);
  }
  // Output rows 2k, 2k + 1 take filtered rows 2k - 1 .. 2k + 2 and 2k .. 2k + 3.
  for (int k = 0; k < 4; ++k) {
    rows[k] = FourTapLanes(h[k], Between(h[k], h[k + 1]), h[k + 1], Between(h[k + 1], h[k + 2]), wy);
  }
  StoreRows(prediction, rows);
}

}  // namespace vp6
