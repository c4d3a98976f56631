#pragma once
// The eight-point butterflies of the inverse transforms on eight 16-bit lanes
// in SSE2 instructions, shared by the SSE2 and AVX2 files. Tag is a type of
// the using file, so that each file gets its own instantiations, compiled for
// its own instruction set.
#include <emmintrin.h>

#include <cstdint>

#include "vp6/block/inverse_transform.h"

namespace vp6::idct_lanes {

// The three- and ten-coefficient variants are defined in 32-bit arithmetic.
// Every weight of the inverse DCT, in every intermediate of either pass, is at
// most 1 in magnitude (they are cosines, or cosines times C4), and each
// product (x * C) >> 16 rounds down by less than 1. So every intermediate and
// output is at most the sum of the magnitudes of the dequantised inputs plus a
// few tens for rounding. When that sum is below 32000, all values fit 16 bits
// and 16-bit lanes give exactly the 32-bit results; otherwise (rare: very
// large coefficients) the block goes to the reference routine.
inline constexpr uint32_t kPartialInputLimit = 32000;

// The multipliers of the butterflies in eight 16-bit lanes each, as the signed
// high multiply uses them: C for C < 2^15, C - 2^16 otherwise.
struct alignas(16) Multipliers {
  int16_t c[8][8];  // c[k]: Ck (k = 1..7; c[0] unused)
};

inline constexpr Multipliers kMultipliers = [] {
  constexpr int32_t kC[8] = {0, kIdctC1, kIdctC2, kIdctC3, kIdctC4, kIdctC5, kIdctC6, kIdctC7};
  Multipliers m{};
  for (int k = 0; k < 8; ++k) {
    for (auto& lane : m.c[k]) lane = static_cast<int16_t>(kC[k] >= 32768 ? kC[k] - 65536 : kC[k]);
  }
  return m;
}();

// (x * Ck) >> 16 for a signed 16-bit x, exact. For Ck >= 2^15 the signed high
// multiply sees Ck - 2^16 and yields the result minus x, which a plain
// (wrapping) add of x restores exactly.
template <class Tag, int K>
inline __m128i MulConst(const Multipliers& m, __m128i x) {
  static_assert(K >= 1 && K <= 7);
  constexpr int32_t kC[8] = {0, kIdctC1, kIdctC2, kIdctC3, kIdctC4, kIdctC5, kIdctC6, kIdctC7};
  const __m128i product = _mm_mulhi_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(m.c[K])));
  if constexpr (kC[K] >= 32768) {
    return _mm_add_epi16(product, x);
  } else {
    return product;
  }
}

// The butterfly on eight lanes at once, every addition and subtraction
// saturating to 16 bits (same order as the reference butterfly).
template <class Tag>
inline void Butterfly(const Multipliers& m, const __m128i x[8], __m128i y[8]) {
  const __m128i a = _mm_adds_epi16(MulConst<Tag, 1>(m, x[1]), MulConst<Tag, 7>(m, x[7]));
  const __m128i b = _mm_subs_epi16(MulConst<Tag, 7>(m, x[1]), MulConst<Tag, 1>(m, x[7]));
  const __m128i c = _mm_adds_epi16(MulConst<Tag, 3>(m, x[3]), MulConst<Tag, 5>(m, x[5]));
  const __m128i d = _mm_subs_epi16(MulConst<Tag, 3>(m, x[5]), MulConst<Tag, 5>(m, x[3]));
  const __m128i ad = MulConst<Tag, 4>(m, _mm_subs_epi16(a, c));
  const __m128i bd = MulConst<Tag, 4>(m, _mm_subs_epi16(b, d));
  const __m128i cd = _mm_adds_epi16(a, c);
  const __m128i dd = _mm_adds_epi16(b, d);
  const __m128i e = MulConst<Tag, 4>(m, _mm_adds_epi16(x[0], x[4]));
  const __m128i f = MulConst<Tag, 4>(m, _mm_subs_epi16(x[0], x[4]));
  const __m128i g = _mm_adds_epi16(MulConst<Tag, 2>(m, x[2]), MulConst<Tag, 6>(m, x[6]));
  const __m128i h = _mm_subs_epi16(MulConst<Tag, 6>(m, x[2]), MulConst<Tag, 2>(m, x[6]));
  const __m128i ed = _mm_subs_epi16(e, g);
  const __m128i gd = _mm_adds_epi16(e, g);
  const __m128i add = _mm_adds_epi16(f, ad);
  const __m128i fd = _mm_subs_epi16(f, ad);
  const __m128i hd = _mm_adds_epi16(bd, h);
  const __m128i bdd = _mm_subs_epi16(bd, h);
  y[0] = _mm_adds_epi16(gd, cd);
  y[7] = _mm_subs_epi16(gd, cd);
  y[1] = _mm_adds_epi16(add, hd);
  y[2] = _mm_subs_epi16(add, hd);
  y[3] = _mm_adds_epi16(ed, dd);
  y[4] = _mm_subs_epi16(ed, dd);
  y[5] = _mm_adds_epi16(fd, bdd);
  y[6] = _mm_subs_epi16(fd, bdd);
}

// The butterfly with only inputs x[0..4) nonzero; the terms of the zero
// inputs are left out, which is exact (Mul(0, C) = 0). Every addition wraps
// (the partial variants keep their values within 16 bits), so the negated
// product d = -Mul(x3, C5) folds into the sums that use it, and bias (the
// rounding term of a column pass, or zero) joins e, which every output
// adds once.
template <class Tag>
inline void ButterflyOfFour(const Multipliers& m, const __m128i x[4], __m128i bias, __m128i y[8]) {
  const __m128i a = MulConst<Tag, 1>(m, x[1]);
  const __m128i b = MulConst<Tag, 7>(m, x[1]);
  const __m128i c = MulConst<Tag, 3>(m, x[3]);
  const __m128i minusD = MulConst<Tag, 5>(m, x[3]);
  const __m128i ad = MulConst<Tag, 4>(m, _mm_sub_epi16(a, c));
  const __m128i bd = MulConst<Tag, 4>(m, _mm_add_epi16(b, minusD));  // b - d
  const __m128i cd = _mm_add_epi16(a, c);
  const __m128i dd = _mm_sub_epi16(b, minusD);  // b + d
  const __m128i g = MulConst<Tag, 2>(m, x[2]);
  const __m128i h = MulConst<Tag, 6>(m, x[2]);
  const __m128i e = _mm_add_epi16(MulConst<Tag, 4>(m, x[0]), bias);  // x4 = 0: e = f
  const __m128i ed = _mm_sub_epi16(e, g);
  const __m128i gd = _mm_add_epi16(e, g);
  const __m128i add = _mm_add_epi16(e, ad);
  const __m128i fd = _mm_sub_epi16(e, ad);
  const __m128i hd = _mm_add_epi16(bd, h);
  const __m128i bdd = _mm_sub_epi16(bd, h);
  y[0] = _mm_add_epi16(gd, cd);
  y[7] = _mm_sub_epi16(gd, cd);
  y[1] = _mm_add_epi16(add, hd);
  y[2] = _mm_sub_epi16(add, hd);
  y[3] = _mm_add_epi16(ed, dd);
  y[4] = _mm_sub_epi16(ed, dd);
  y[5] = _mm_add_epi16(fd, bdd);
  y[6] = _mm_sub_epi16(fd, bdd);
}

// 8x8 transpose of 16-bit lanes in place: r[i] lane j <-> r[j] lane i.
template <class Tag>
inline void Transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
  const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
  const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
  const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
  const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace vp6::idct_lanes
