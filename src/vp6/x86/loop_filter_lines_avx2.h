#pragma once
// The prediction loop filter's correction on sixteen 16-bit lanes (one line
// across an edge each) in AVX2 instructions, shared by the AVX2 window files.
// Tag is a type of the using file, so that each file gets its own
// instantiation (no other file can be handed an AVX2 copy).
#include <immintrin.h>

namespace vp6::loop_filter_lines {

struct EdgeLines {
  __m256i p1, p0, q0, q1;  // 16-bit lanes, one line each
};

// The correction of each lane: v = (3 (q0 - p0) + p1 - q1 + 4) >> 3, bent back
// to zero between limit and 2 * limit; then p0 + f and q0 - f, not yet clamped
// to 0..255 (the packs that follow do that).
template <class Tag>
inline void FilterLines(EdgeLines& e, __m256i limit2) {
  const __m256i d = _mm256_sub_epi16(e.q0, e.p0);  // [-255, 255]
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(d, d), d), _mm256_sub_epi16(e.p1, e.q1));
  const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(4)), 3);  // [-128, 128]
  const __m256i magnitude = _mm256_abs_epi16(v);
  // g = |v| up to the limit, 2 limit - |v| above it, 0 from 2 limit on: max(0, min(|v|, 2L - |v|)).
  const __m256i g =
      _mm256_max_epi16(_mm256_min_epi16(magnitude, _mm256_sub_epi16(limit2, magnitude)), _mm256_setzero_si256());
  const __m256i f = _mm256_sign_epi16(g, v);  // sign(v) * g: [-L, L]
  e.p0 = _mm256_add_epi16(e.p0, f);
  e.q0 = _mm256_sub_epi16(e.q0, f);
}

}  // namespace vp6::loop_filter_lines
