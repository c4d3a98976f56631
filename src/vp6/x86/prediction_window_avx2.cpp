// AVX2 loop-filtered prediction window in one pass. The twelve lines of each
// edge are filtered in one register of sixteen 16-bit lanes (four lanes
// unused); the vertical edge's lines are gathered with byte shuffles and each
// filtered pair is put back into its row register with one shuffle and one
// blend; every window row is written by one 16-byte store. Results equal the
// plain copy and edge filters bit for bit.
//
// Built with -mavx2: everything here is file-local, so that no inline
// function compiled for AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include <cstring>

#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_window.h"
#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"

namespace vp6 {

namespace {

struct EdgeLines {
  __m256i p1, p0, q0, q1;  // 16-bit lanes, one line each
};

// The correction of each lane: v = (3 (q0 - p0) + p1 - q1 + 4) >> 3, bent back
// to zero between limit and 2 * limit; then p0 + f and q0 - f, clamped to 0..255.
inline void FilterLines(EdgeLines& e, __m256i limit2) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i d = _mm256_sub_epi16(e.q0, e.p0);  // [-255, 255]
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(d, d), d), _mm256_sub_epi16(e.p1, e.q1));
  const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(4)), 3);  // [-128, 128]
  const __m256i magnitude = _mm256_abs_epi16(v);
  // g = |v| up to the limit, 2 limit - |v| above it, 0 from 2 limit on: max(0, min(|v|, 2L - |v|)).
  const __m256i g = _mm256_max_epi16(_mm256_min_epi16(magnitude, _mm256_sub_epi16(limit2, magnitude)), zero);
  const __m256i f = _mm256_sign_epi16(g, v);  // sign(v) * g: [-L, L]
  const __m256i max = _mm256_set1_epi16(255);
  e.p0 = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(e.p0, f), zero), max);
  e.q0 = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(e.q0, f), zero), max);
}

inline __m128i Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Lines first .. first + 3 strides, four bytes each, as the dwords of one register.
inline __m128i FourLines(const uint8_t* first, std::ptrdiff_t s) {
  const __m128i a = _mm_unpacklo_epi32(Load32(first), Load32(first + s));
  const __m128i b = _mm_unpacklo_epi32(Load32(first + 2 * s), Load32(first + 3 * s));
  return _mm_unpacklo_epi64(a, b);
}

// The filtered pairs (p0 in the low byte, q0 in the high byte) of the twelve
// lines across the vertical edge before column edge, one 16-bit lane per line.
inline __m256i VerticalEdgePairs(const uint8_t* source, std::ptrdiff_t s, int32_t edge, __m256i limit2) {
  const uint8_t* first = source + edge - 2;
  // Dword k of line group [p1 p0 q0 q1] becomes byte k of each quarter: [p1 x4, p0 x4, q0 x4, q1 x4].
  const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i t = _mm_shuffle_epi8(FourLines(first, s), transpose);          // lines 0..3
  const __m128i u = _mm_shuffle_epi8(FourLines(first + 4 * s, s), transpose);  // lines 4..7
  const __m128i w = _mm_shuffle_epi8(FourLines(first + 8 * s, s), transpose);  // lines 8..11
  const __m128i a = _mm_unpacklo_epi32(t, u);                                  // [p1 of lines 0..7, p0 of lines 0..7]
  const __m128i b = _mm_unpackhi_epi32(t, u);                                  // [q0 of lines 0..7, q1 of lines 0..7]
  // Bytes 0..11 of each: the value of lines 0..11 (12..15 repeat lines 8..11, filtered and unused).
  EdgeLines e{_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, w)),
              _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(a, _mm_shuffle_epi32(w, 0x55))),
              _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(b, _mm_shuffle_epi32(w, 0xAA))),
              _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(b, _mm_shuffle_epi32(w, 0xFF)))};
  FilterLines(e, limit2);
  return _mm256_or_si256(e.p0, _mm256_slli_epi16(e.q0, 8));
}

}  // namespace

void PredictionWindowAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window) {
  const std::ptrdiff_t s = sourceStride;
  const __m256i limit2 = _mm256_set1_epi16(static_cast<int16_t>(2 * kLoopFilterLimit[quantiser & 63]));
  __m128i rows[kWindowSize];
  for (int r = 0; r < kWindowSize; ++r) rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + r * s));
  if (edgeColumn != 0) {
    const __m256i pairs = VerticalEdgePairs(source, s, edgeColumn, limit2);
    const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i p0Column = _mm_set1_epi8(static_cast<char>(edgeColumn - 1));
    const __m128i mask = _mm_or_si128(_mm_cmpeq_epi8(columns, p0Column),
                                      _mm_cmpeq_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn))));
    // Columns edgeColumn - 1 and edgeColumn take bytes 0 and 1 of the line's pair, then 2 and 3 for the
    // next line, ...; the other bytes of the shuffle are not blended in.
    const __m128i first = _mm_sub_epi8(columns, p0Column);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i low = _mm256_castsi256_si128(pairs);        // lines 0..7
    const __m128i high = _mm256_extracti128_si256(pairs, 1);  // lines 8..11
    __m128i select = first;
    for (int r = 0; r < 8; ++r, select = _mm_add_epi8(select, two)) {
      rows[r] = _mm_blendv_epi8(rows[r], _mm_shuffle_epi8(low, select), mask);
    }
    select = first;
    for (int r = 8; r < kWindowSize; ++r, select = _mm_add_epi8(select, two)) {
      rows[r] = _mm_blendv_epi8(rows[r], _mm_shuffle_epi8(high, select), mask);
    }
  }
  if (edgeRow != 0) {
    // All sixteen columns at once (12..15 are cleared below).
    EdgeLines e{_mm256_cvtepu8_epi16(rows[edgeRow - 2]), _mm256_cvtepu8_epi16(rows[edgeRow - 1]),
                _mm256_cvtepu8_epi16(rows[edgeRow]), _mm256_cvtepu8_epi16(rows[edgeRow + 1])};
    FilterLines(e, limit2);
    // Per 128-bit half [p0 of 8 columns, q0 of 8 columns]; the permute puts p0 of all 16 columns first.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(e.p0, e.q0), 0xD8);
    rows[edgeRow - 1] = _mm256_castsi256_si128(packed);
    rows[edgeRow] = _mm256_extracti128_si256(packed, 1);
  }
  const __m128i keep = _mm_setr_epi32(-1, -1, -1, 0);  // bytes 0..11
  for (int r = 0; r < kWindowSize; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window + r * kWindowStride), _mm_and_si128(rows[r], keep));
  }
}

}  // namespace vp6
