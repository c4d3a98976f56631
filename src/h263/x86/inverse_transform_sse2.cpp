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
// - Zero coefficients add nothing to either pass: rows of T past the last non-zero coefficient row are
//   zero, and pairs of coefficient columns that are zero in every row are left out; each (row pairs,
//   column pairs) combination is its own unrolled variant.
// - f lies within +-14,300 and is narrowed to 16 bits exactly; the stores clip with unsigned
//   saturation.
#include <emmintrin.h>

#include <bit>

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

// T rows 0 .. 2P-1 of the first pass from the first 2Q coefficient columns (the others are zero):
// t[v][0] holds x = 0..3, t[v][1] x = 4..7 (32-bit).
template <int P, int Q>
inline void FirstPass(const std::int16_t* coefficients, __m128i t[8][2]) {
  const __m128i round = _mm_set1_epi32(256);
  for (int v = 0; v < 2 * P; ++v) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * v));
    const __m128i p[4] = {_mm_shuffle_epi32(row, 0x00), _mm_shuffle_epi32(row, 0x55), _mm_shuffle_epi32(row, 0xAA),
                          _mm_shuffle_epi32(row, 0xFF)};
    for (int half = 0; half < 2; ++half) {
      __m128i sum = _mm_madd_epi16(p[0], Load(kFirstPass.pair[0][half]));
      for (int k = 1; k < Q; ++k) sum = _mm_add_epi32(sum, _mm_madd_epi16(p[k], Load(kFirstPass.pair[k][half])));
      t[v][half] = _mm_srai_epi32(_mm_add_epi32(sum, round), 9);
    }
  }
}

// Second-pass sums (without rounding) of 16-bit rows r[v] (x = 0..7), rows 2P.. being zero: out[y][half].
template <int P>
inline void SecondPassSums(const __m128i r[8], __m128i out[8][2]) {
  __m128i pairs[4][2];
  for (int k = 0; k < P; ++k) {
    pairs[k][0] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
    pairs[k][1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
  }
  for (int y = 0; y < 8; ++y) {
    for (int half = 0; half < 2; ++half) {
      __m128i sum = _mm_madd_epi16(pairs[0][half], Load(kSecondPass.pair[y][0]));
      for (int k = 1; k < P; ++k)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs[k][half], Load(kSecondPass.pair[y][k])));
      out[y][half] = sum;
    }
  }
}

// The 64 results as 8 rows of 8 16-bit samples, coefficient rows 2P.. and columns 2Q.. being zero.
template <int P, int Q>
void Transform(const std::int16_t* coefficients, __m128i f[8]) {
  __m128i t[8][2];
  FirstPass<P, Q>(coefficients, t);
  // Whether every T fits 16 bits: T + 32768 in 0..65535 for all of them.
  const __m128i bias = _mm_set1_epi32(32768);
  __m128i outside = _mm_setzero_si128();
  for (int v = 0; v < 2 * P; ++v) {
    outside = _mm_or_si128(outside, _mm_add_epi32(t[v][0], bias));
    outside = _mm_or_si128(outside, _mm_add_epi32(t[v][1], bias));
  }
  outside = _mm_srli_epi32(outside, 16);
  __m128i sums[8][2];
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF) {
    __m128i rows[8];
    for (int v = 0; v < 2 * P; ++v) rows[v] = _mm_packs_epi32(t[v][0], t[v][1]);
    SecondPassSums<P>(rows, sums);
  } else {
    const __m128i lowMask = _mm_set1_epi32(0x7FFF);
    __m128i high[8];
    __m128i low[8];
    for (int v = 0; v < 2 * P; ++v) {
      high[v] = _mm_packs_epi32(_mm_srai_epi32(t[v][0], 15), _mm_srai_epi32(t[v][1], 15));
      low[v] = _mm_packs_epi32(_mm_and_si128(t[v][0], lowMask), _mm_and_si128(t[v][1], lowMask));
    }
    __m128i highSums[8][2];
    SecondPassSums<P>(high, highSums);
    SecondPassSums<P>(low, sums);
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

using TransformVariant = void (*)(const std::int16_t*, __m128i*);
constexpr TransformVariant kVariants[4][4] = {
    {Transform<1, 1>, Transform<1, 2>, Transform<1, 3>, Transform<1, 4>},
    {Transform<2, 1>, Transform<2, 2>, Transform<2, 3>, Transform<2, 4>},
    {Transform<3, 1>, Transform<3, 2>, Transform<3, 3>, Transform<3, 4>},
    {Transform<4, 1>, Transform<4, 2>, Transform<4, 3>, Transform<4, 4>},
};

// The 64 results as 8 rows of 8 16-bit samples; the coefficients are left zero.
inline void InverseTransform(std::int16_t* coefficients, __m128i f[8]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i rows[8];
  for (int v = 0; v < 8; ++v) rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * v));
  // Row pairs in use: the highest pair with a non-zero coefficient.
  int rowPairs = 1;
  __m128i any = _mm_or_si128(rows[0], rows[1]);
  for (int i = 1; i < 4; ++i) {
    const __m128i pair = _mm_or_si128(rows[2 * i], rows[2 * i + 1]);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(pair, zero)) != 0xFFFF) rowPairs = i + 1;
    any = _mm_or_si128(any, pair);
  }
  // Column pairs in use: the highest non-zero 16-bit lane of all rows together (4 mask bits per pair).
  const auto used = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)));
  const int columnPairs = (std::bit_width((used & 0xFFFFu) | 1u) + 3) / 4;
  kVariants[rowPairs - 1][columnPairs - 1](coefficients, f);
  for (int v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * v), zero);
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
