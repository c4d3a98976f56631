// SSE2 loop-filtered prediction window in one pass: the twelve rows are loaded
// whole, the vertical edge's twelve lines are filtered transposed (16-bit
// lanes, eight lines in one register, four in another) and merged back into
// the rows in registers, the horizontal edge is filtered on whole rows, and
// every window row is written by one 16-byte store, so that each later load
// from the window is served by a single store. Results equal the plain copy
// and edge filters bit for bit.
#include <cstring>
#include <utility>

#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_window.h"
#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/sse2_util.h"

namespace vp6 {

namespace {

struct EdgeLines {
  __m128i p1, p0, q0, q1;  // 16-bit lanes, one line each
};

// The correction of each lane: v = (3 (q0 - p0) + p1 - q1 + 4) >> 3, bent back
// to zero between limit and 2 * limit; then p0 + f and q0 - f (not yet clamped).
inline void FilterLines(EdgeLines& e, __m128i limit2) {
  const __m128i d = _mm_sub_epi16(e.q0, e.p0);  // [-255, 255]
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d, d), d), _mm_sub_epi16(e.p1, e.q1));
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);  // (sum + 4) >> 3: [-128, 128]
  const __m128i sign = _mm_srai_epi16(v, 15);                                  // -1 where v < 0
  const __m128i magnitude = _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
  // g = |v| up to the limit, 2 limit - |v| above it, 0 from 2 limit on: max(0, min(|v|, 2L - |v|)).
  const __m128i g = _mm_max_epi16(_mm_min_epi16(magnitude, _mm_sub_epi16(limit2, magnitude)), _mm_setzero_si128());
  const __m128i f = _mm_sub_epi16(_mm_xor_si128(g, sign), sign);  // sign(v) * g: [-L, L]
  e.p0 = _mm_add_epi16(e.p0, f);
  e.q0 = _mm_sub_epi16(e.q0, f);
}

inline __m128i Widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// Four lines of four bytes (p1 p0 q0 q1 each) into byte lanes
// [p1 x4, p0 x4, q0 x4, q1 x4].
inline __m128i TransposeFourLines(const uint8_t* first, std::ptrdiff_t stride) {
  int32_t line[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&line[i], first + i * stride, 4);
  const __m128i x = _mm_setr_epi32(line[0], line[1], line[2], line[3]);  // [a0 a1 a2 a3 b0 .. d3]
  const __m128i s = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));          // [a0 c0 a1 c1 a2 c2 a3 c3 b0 d0 ..]
  return _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8));                     // [a0 b0 c0 d0 a1 b1 c1 d1 ..]
}

// The filtered byte pair (p0, q0) of each of the twelve lines across the
// vertical edge before column edge of the rows at source, as 16-bit lanes:
// lines 0..7 in low, 8..11 in lanes 0..3 of high.
inline void VerticalEdgePairs(const uint8_t* source, std::ptrdiff_t s, int32_t edge, __m128i limit2, __m128i& low,
                              __m128i& high) {
  const uint8_t* first = source + edge - 2;
  const __m128i t = TransposeFourLines(first, s);          // lines 0..3
  const __m128i u = TransposeFourLines(first + 4 * s, s);  // lines 4..7
  const __m128i w = TransposeFourLines(first + 8 * s, s);  // lines 8..11
  const __m128i zero = _mm_setzero_si128();
  const __m128i tuLow = _mm_unpacklo_epi32(t, u);   // [p1 of lines 0..7, p0 of lines 0..7]
  const __m128i tuHigh = _mm_unpackhi_epi32(t, u);  // [q0 of lines 0..7, q1 of lines 0..7]
  EdgeLines a{Widen(tuLow), _mm_unpackhi_epi8(tuLow, zero), Widen(tuHigh), _mm_unpackhi_epi8(tuHigh, zero)};
  const __m128i wLow = Widen(w);                     // [p1, p0] of lines 8..11
  const __m128i wHigh = _mm_unpackhi_epi8(w, zero);  // [q0, q1] of lines 8..11
  EdgeLines b{wLow, _mm_srli_si128(wLow, 8), wHigh, _mm_srli_si128(wHigh, 8)};
  FilterLines(a, limit2);
  FilterLines(b, limit2);
  // Per line the byte pair p0 q0 (p0 in the low byte), clamped to 0..255.
  low = _mm_unpacklo_epi8(_mm_packus_epi16(a.p0, a.p0), _mm_packus_epi16(a.q0, a.q0));
  high = _mm_unpacklo_epi8(_mm_packus_epi16(b.p0, b.p0), _mm_packus_epi16(b.q0, b.q0));
}

// 16-bit lane I of v in every lane.
template <int I>
inline __m128i Broadcast16(__m128i v) {
  if constexpr (I < 4) {
    const __m128i t = _mm_shufflelo_epi16(v, I * 0x55);
    return _mm_unpacklo_epi64(t, t);
  } else {
    const __m128i t = _mm_shufflehi_epi16(v, (I - 4) * 0x55);
    return _mm_unpackhi_epi64(t, t);
  }
}

// Row I takes its pair where mask is set; the pairs repeat across the
// register in the byte order the mask's position needs.
template <std::size_t... I>
inline void MergePairs(__m128i* rows, __m128i low, __m128i high, __m128i mask, std::index_sequence<I...>) {
  ((rows[I] = _mm_or_si128(_mm_andnot_si128(mask, rows[I]),
                           _mm_and_si128(mask, Broadcast16<static_cast<int>(I % 8)>(I < 8 ? low : high)))),
   ...);
}

}  // namespace

void PredictionWindowSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window) {
  const std::ptrdiff_t s = sourceStride;
  const __m128i limit2 = _mm_set1_epi16(static_cast<int16_t>(2 * kLoopFilterLimit[quantiser & 63]));
  __m128i rows[kWindowSize];
  for (int r = 0; r < kWindowSize; ++r) rows[r] = sse2::LoadU(source + r * s);
  if (edgeColumn != 0) {
    __m128i low, high;
    VerticalEdgePairs(source, s, edgeColumn, limit2, low, high);
    if ((edgeColumn & 1) == 0) {
      // p0 sits at an odd column: swap the bytes of each pair.
      low = _mm_or_si128(_mm_slli_epi16(low, 8), _mm_srli_epi16(low, 8));
      high = _mm_or_si128(_mm_slli_epi16(high, 8), _mm_srli_epi16(high, 8));
    }
    const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i mask = _mm_or_si128(_mm_cmpeq_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 1))),
                                      _mm_cmpeq_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn))));
    MergePairs(rows, low, high, mask, std::make_index_sequence<kWindowSize>{});
  }
  if (edgeRow != 0) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p1 = rows[edgeRow - 2], p0 = rows[edgeRow - 1], q0 = rows[edgeRow], q1 = rows[edgeRow + 1];
    // Columns 0..7 in `a`, 8..15 in `b` (12..15 are cleared below).
    EdgeLines a{Widen(p1), Widen(p0), Widen(q0), Widen(q1)};
    EdgeLines b{_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(q0, zero),
                _mm_unpackhi_epi8(q1, zero)};
    FilterLines(a, limit2);
    FilterLines(b, limit2);
    rows[edgeRow - 1] = _mm_packus_epi16(a.p0, b.p0);  // clamp to 0..255
    rows[edgeRow] = _mm_packus_epi16(a.q0, b.q0);
  }
  const __m128i keep = _mm_setr_epi32(-1, -1, -1, 0);  // bytes 0..11
  for (int r = 0; r < kWindowSize; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window + r * kWindowStride), _mm_and_si128(rows[r], keep));
  }
}

void PredictionWindowBlockSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                               int32_t edgeRow, uint8_t* prediction) {
  alignas(16) uint8_t window[kWindowSize * kWindowStride];
  PredictionWindowSse2(source, sourceStride, quantiser, edgeColumn, edgeRow, window);
  CopyBlock8PredictionSse2(window + 2 * kWindowStride + 2, kWindowStride, prediction);
}

}  // namespace vp6
