// SSE2 prediction loop filter: the 12 lines of one edge at once, in 16-bit
// lanes (eight lines in one register, four in another). Results equal the
// plain routines bit for bit; only the 12 lines' p0 and q0 bytes are written.
#include <cstring>

#include "vp6/block/filter_tables.h"
#include "vp6/block/loop_filter.h"
#include "vp6/block/sse2_util.h"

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

// Bytes 0..11 of a line, exactly: eight, then four.
inline __m128i Load12(const uint8_t* p) {
  int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  return _mm_unpacklo_epi64(sse2::Load8Bytes(p), _mm_cvtsi32_si128(tail));
}

inline void Store12(uint8_t* p, __m128i bytes) {
  sse2::Store8Bytes(p, bytes);
  const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
  std::memcpy(p + 8, &tail, 4);
}

// Four lines of four bytes (p1 p0 q0 q1 each) into byte lanes
// [p1 x4, p0 x4, q0 x4, q1 x4].
inline __m128i TransposeFourLines(const uint8_t* first, std::ptrdiff_t stride) {
  int32_t line[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&line[i], first + i * stride, 4);
  const __m128i x = _mm_setr_epi32(line[0], line[1], line[2], line[3]);  // [a0 a1 a2 a3 b0 .. d3]
  const __m128i s = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));          // [a0 c0 a1 c1 a2 c2 a3 c3 b0 d0 ..]
  return _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8));                     // [a0 b0 c0 d0 a1 b1 c1 d1 ..]
}

}  // namespace

void CopyWindow12Sse2(const uint8_t* source, int32_t sourceStride, uint8_t* window) {
  for (int r = 0; r < kWindowSize; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window + r * kWindowStride), Load12(source + r * sourceStride));
  }
}

void LoopFilterHorizontalSse2(int32_t quantiser, uint8_t* pixel, int32_t stride) {
  const __m128i limit2 = _mm_set1_epi16(static_cast<int16_t>(2 * kLoopFilterLimit[quantiser & 63]));
  const __m128i p1 = Load12(pixel - 2 * stride);
  const __m128i p0 = Load12(pixel - stride);
  const __m128i q0 = Load12(pixel);
  const __m128i q1 = Load12(pixel + stride);
  const __m128i zero = _mm_setzero_si128();
  // Columns 0..7 in `low`, 8..11 in `high`.
  EdgeLines low{Widen(p1), Widen(p0), Widen(q0), Widen(q1)};
  EdgeLines high{_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(q0, zero),
                 _mm_unpackhi_epi8(q1, zero)};
  FilterLines(low, limit2);
  FilterLines(high, limit2);
  Store12(pixel - stride, _mm_packus_epi16(low.p0, high.p0));  // clamp to 0..255
  Store12(pixel, _mm_packus_epi16(low.q0, high.q0));
}

void LoopFilterVerticalSse2(int32_t quantiser, uint8_t* pixel, int32_t stride) {
  const __m128i limit2 = _mm_set1_epi16(static_cast<int16_t>(2 * kLoopFilterLimit[quantiser & 63]));
  const std::ptrdiff_t s = stride;
  const __m128i t = TransposeFourLines(pixel - 2, s);          // lines 0..3
  const __m128i u = TransposeFourLines(pixel - 2 + 4 * s, s);  // lines 4..7
  const __m128i w = TransposeFourLines(pixel - 2 + 8 * s, s);  // lines 8..11
  const __m128i zero = _mm_setzero_si128();
  const __m128i tuLow = _mm_unpacklo_epi32(t, u);   // [p1 of lines 0..7, p0 of lines 0..7]
  const __m128i tuHigh = _mm_unpackhi_epi32(t, u);  // [q0 of lines 0..7, q1 of lines 0..7]
  EdgeLines low{Widen(tuLow), _mm_unpackhi_epi8(tuLow, zero), Widen(tuHigh), _mm_unpackhi_epi8(tuHigh, zero)};
  const __m128i wLow = Widen(w);                     // [p1, p0] of lines 8..11
  const __m128i wHigh = _mm_unpackhi_epi8(w, zero);  // [q0, q1] of lines 8..11
  EdgeLines high{wLow, _mm_srli_si128(wLow, 8), wHigh, _mm_srli_si128(wHigh, 8)};
  FilterLines(low, limit2);
  FilterLines(high, limit2);
  // Per line the byte pair p0 q0, as one 16-bit lane.
  const __m128i pairsLow = _mm_unpacklo_epi8(_mm_packus_epi16(low.p0, low.p0), _mm_packus_epi16(low.q0, low.q0));
  const __m128i pairsHigh = _mm_unpacklo_epi8(_mm_packus_epi16(high.p0, high.p0), _mm_packus_epi16(high.q0, high.q0));
  alignas(16) uint16_t pairs[16];
  sse2::StoreA(pairs, pairsLow);
  sse2::StoreA(pairs + 8, pairsHigh);
  for (int line = 0; line < kWindowSize; ++line) std::memcpy(pixel - 1 + line * s, &pairs[line], 2);
}

}  // namespace vp6
