// The exact integer inverse transform and its stores, SSE2.
//
// Both passes are 16-bit multiplies with 32-bit pair sums (pmaddwd), which give the reference's
// sums exactly:
// - first pass: for each coefficient row v, T[v][x] = sum_u K[x][u] F[v][u] takes the coefficient
//   pairs (F[v][2k], F[v][2k+1]) broadcast against the basis pairs (K[x][2k], K[x][2k+1]) of four
//   outputs x; |sum| <= 44,320,768, then (sum + 256) >> 9 as the reference.
// - second pass: f[y][x] = sum_v K[y][v] T[v][x] takes interleaved rows (T[2k][x], T[2k+1][x])
//   against the broadcast pair (K[y][2k], K[y][2k+1]). That needs T in 16 bits. T lies within
//   +-86,564, so when some T does not fit, each T is split into T = H * 32768 + L with L in 0..32767
//   and H in -3..2, both passes over H and L are done in 16 bits and the sums joined as
//   (sumH << 15) + sumL: the true sum plus 65536 is below 2^31, so the wrapping 32-bit arithmetic of
//   the join gives it exactly.
// - f lies within +-14,300 and is narrowed to 16 bits exactly; the stores clip with unsigned
//   saturation.
#include <emmintrin.h>

#include "h263/tables/transform_tables.h"
#include "h263/x86/dsp_x86.h"

namespace h263 {

namespace {

// Pairs of basis constants: kFirstPass[k][half] holds (K[x][2k], K[x][2k+1]) for x = 4*half .. 4*half+3.
struct FirstPassConstants {
  alignas(16) std::int16_t pair[4][2][8];
};
constexpr FirstPassConstants MakeFirstPass() {
  FirstPassConstants c{};
  for (int k = 0; k < 4; ++k) {
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < 4; ++i) {
        c.pair[k][half][2 * i] = kIdctBasis[4 * half + i][2 * k];
        c.pair[k][half][2 * i + 1] = kIdctBasis[4 * half + i][2 * k + 1];
      }
    }
  }
  return c;
}
// Pairs for the second pass: kSecondPass[y][k] holds (K[y][2k], K[y][2k+1]) four times.
struct SecondPassConstants {
  alignas(16) std::int16_t pair[8][4][8];
};
constexpr SecondPassConstants MakeSecondPass() {
  SecondPassConstants c{};
  for (int y = 0; y < 8; ++y) {
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 4; ++i) {
        c.pair[y][k][2 * i] = kIdctBasis[y][2 * k];
        c.pair[y][k][2 * i + 1] = kIdctBasis[y][2 * k + 1];
      }
    }
  }
  return c;
}
alignas(16) constexpr FirstPassConstants kFirstPass = MakeFirstPass();
alignas(16) constexpr SecondPassConstants kSecondPass = MakeSecondPass();

inline __m128i Load(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// T rows of the first pass: t[v][0] holds x = 0..3, t[v][1] x = 4..7 (32-bit).
inline void FirstPass(const std::int16_t* coefficients, __m128i t[8][2]) {
  const __m128i round = _mm_set1_epi32(256);
  for (int v = 0; v < 8; ++v) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * v));
    const __m128i p0 = _mm_shuffle_epi32(row, 0x00);
    const __m128i p1 = _mm_shuffle_epi32(row, 0x55);
    const __m128i p2 = _mm_shuffle_epi32(row, 0xAA);
    const __m128i p3 = _mm_shuffle_epi32(row, 0xFF);
    for (int half = 0; half < 2; ++half) {
      __m128i sum = _mm_add_epi32(_mm_madd_epi16(p0, Load(kFirstPass.pair[0][half])),
                                  _mm_madd_epi16(p1, Load(kFirstPass.pair[1][half])));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(p2, Load(kFirstPass.pair[2][half])));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(p3, Load(kFirstPass.pair[3][half])));
      t[v][half] = _mm_srai_epi32(_mm_add_epi32(sum, round), 9);
    }
  }
}

// Second-pass sums (without rounding) of 16-bit rows r[v] (x = 0..7): out[y][half].
inline void SecondPassSums(const __m128i r[8], __m128i out[8][2]) {
  __m128i pairs[4][2];
  for (int k = 0; k < 4; ++k) {
    pairs[k][0] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
    pairs[k][1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
  }
  for (int y = 0; y < 8; ++y) {
    for (int half = 0; half < 2; ++half) {
      __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs[0][half], Load(kSecondPass.pair[y][0])),
                                  _mm_madd_epi16(pairs[1][half], Load(kSecondPass.pair[y][1])));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs[2][half], Load(kSecondPass.pair[y][2])));
      out[y][half] = _mm_add_epi32(sum, _mm_madd_epi16(pairs[3][half], Load(kSecondPass.pair[y][3])));
    }
  }
}

// The 64 results as 8 rows of 8 16-bit samples; the coefficients are left zero.
inline void InverseTransform(std::int16_t* coefficients, __m128i f[8]) {
  __m128i t[8][2];
  FirstPass(coefficients, t);
  for (int v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * v), _mm_setzero_si128());
  // Whether every T fits 16 bits: T + 32768 in 0..65535 for all of them.
  const __m128i bias = _mm_set1_epi32(32768);
  __m128i outside = _mm_setzero_si128();
  for (int v = 0; v < 8; ++v) {
    outside = _mm_or_si128(outside, _mm_add_epi32(t[v][0], bias));
    outside = _mm_or_si128(outside, _mm_add_epi32(t[v][1], bias));
  }
  outside = _mm_srli_epi32(outside, 16);
  __m128i sums[8][2];
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF) {
    __m128i rows[8];
    for (int v = 0; v < 8; ++v) rows[v] = _mm_packs_epi32(t[v][0], t[v][1]);
    SecondPassSums(rows, sums);
  } else {
    const __m128i lowMask = _mm_set1_epi32(0x7FFF);
    __m128i high[8];
    __m128i low[8];
    for (int v = 0; v < 8; ++v) {
      high[v] = _mm_packs_epi32(_mm_srai_epi32(t[v][0], 15), _mm_srai_epi32(t[v][1], 15));
      low[v] = _mm_packs_epi32(_mm_and_si128(t[v][0], lowMask), _mm_and_si128(t[v][1], lowMask));
    }
    __m128i highSums[8][2];
    SecondPassSums(high, highSums);
    SecondPassSums(low, sums);
    for (int y = 0; y < 8; ++y) {
      for (int half = 0; half < 2; ++half) {
        sums[y][half] = _mm_add_epi32(sums[y][half], _mm_slli_epi32(highSums[y][half], 15));
      }
    }
  }
  const __m128i round = _mm_set1_epi32(65536);
  for (int y = 0; y < 8; ++y) {
    f[y] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sums[y][0], round), 17),
                           _mm_srai_epi32(_mm_add_epi32(sums[y][1], round), 17));
  }
}

inline void Store8(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

void TransformPutSse2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  __m128i f[8];
  InverseTransform(coefficients, f);
  for (int y = 0; y < 8; ++y) Store8(destination + y * stride, _mm_packus_epi16(f[y], f[y]));
}

void TransformAddSse2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  __m128i f[8];
  InverseTransform(coefficients, f);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    std::uint8_t* row = destination + y * stride;
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(Load8(row), zero), f[y]);  // within +-14,555
    Store8(row, _mm_packus_epi16(sum, sum));
  }
}

void ConstantPutSse2(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride) {
  const __m128i v = _mm_set1_epi16(static_cast<std::int16_t>(value));
  const __m128i pixels = _mm_packus_epi16(v, v);
  for (int y = 0; y < 8; ++y) Store8(destination + y * stride, pixels);
}

void ConstantAddSse2(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride) {
  const __m128i v = _mm_set1_epi16(static_cast<std::int16_t>(value));
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    std::uint8_t* row = destination + y * stride;
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(Load8(row), zero), v);
    Store8(row, _mm_packus_epi16(sum, sum));
  }
}

}  // namespace h263
