// The exact integer inverse transform and its stores, AVX2: one 256-bit register holds a whole row
// of 32-bit sums, so each pass is 32 multiply-add pairs instead of the SSE2 version's 64.
//
// - first pass: T[v][x] = sum_u K[x][u] F[v][u]: the coefficient pair (F[v][2k], F[v][2k+1]) is
//   broadcast against the basis pairs (K[x][2k], K[x][2k+1]) of all eight outputs x (pmaddwd gives
//   the reference's sums exactly, |sum| <= 44,320,768), then (sum + 256) >> 9 as the reference.
// - second pass: f[y][x] = sum_v K[y][v] T[v][x] takes rows 2k and 2k+1 of T interleaved as 16-bit
//   pairs against the broadcast pair (K[y][2k], K[y][2k+1]). When some T does not fit 16 bits
//   (|T| <= 86,564), each T is split into T = H * 32768 + L with L in 0..32767 and H in -3..2 and the
//   sums joined as (sumH << 15) + sumL, exact as in the SSE2 version.
// - Zero coefficients add nothing to either pass: the rows of T past the last non-zero coefficient
//   row are zero, and pairs of coefficient columns that are zero in every row are left out. Each
//   (row pairs, column pairs) combination is its own unrolled variant.
// - f lies within +-14,300 and is narrowed to 16 bits exactly; the stores clip with unsigned
//   saturation.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "h263/tables/transform_tables.h"
#include "h263/x86/dsp_x86.h"
#include "h263/x86/row_moves_avx2.h"

namespace h263 {

namespace {

// kRowBasis.pair[k] holds (K[x][2k], K[x][2k+1]) for x = 0..7.
struct RowBasis {
  alignas(32) std::int16_t pair[4][16];
};
constexpr RowBasis MakeRowBasis() {
  RowBasis b{};
  for (int k = 0; k < 4; ++k) {
    for (int x = 0; x < 8; ++x) {
      b.pair[k][2 * x] = kIdctBasis[x][2 * k];
      b.pair[k][2 * x + 1] = kIdctBasis[x][2 * k + 1];
    }
  }
  return b;
}
alignas(32) constexpr RowBasis kRowBasis = MakeRowBasis();

// (K[y][2k], K[y][2k+1]) as one 32-bit lane, low half first.
constexpr std::int32_t ColumnPair(int y, int k) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(kIdctBasis[y][2 * k])) |
                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(kIdctBasis[y][2 * k + 1]))
                                       << 16);
}

inline __m256i Broadcast32(const std::int16_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm256_set1_epi32(v);
}

// One row of T from coefficient row `row`, using its first 2 * Q columns.
template <int Q>
inline __m256i FirstPassRow(const std::int16_t* row) {
  __m256i sum =
      _mm256_madd_epi16(Broadcast32(row), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRowBasis.pair[0])));
  for (int k = 1; k < Q; ++k) {
    sum = _mm256_add_epi32(sum,
                           _mm256_madd_epi16(Broadcast32(row + 2 * k),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRowBasis.pair[k]))));
  }
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(256)), 9);
}

// Rows a and b (32-bit lanes that fit 16 bits) interleaved as 16-bit pairs (a, b).
inline __m256i Interleave(__m256i a, __m256i b) { return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA); }

// Second-pass sum of output row y over the first P interleaved row pairs.
template <int P>
inline __m256i SecondPassSum(const __m256i* pairs, int y) {
  __m256i sum = _mm256_madd_epi16(pairs[0], _mm256_set1_epi32(ColumnPair(y, 0)));
  for (int k = 1; k < P; ++k)
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[k], _mm256_set1_epi32(ColumnPair(y, k))));
  return sum;
}

// Output rows y and y + 1 from their sums, as 16-bit lanes: row y low, row y + 1 high.
inline __m256i OutputPair(__m256i sumY, __m256i sumNext) {
  const __m256i round = _mm256_set1_epi32(65536);
  const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(sumY, round), 17),
                                            _mm256_srai_epi32(_mm256_add_epi32(sumNext, round), 17));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

// The 64 results as out[i] = rows 2i (low 128 bits) and 2i + 1 (high), 16-bit; coefficients rows
// 2P.. and columns 2Q.. are zero.
template <int P, int Q>
void Transform(const std::int16_t* coefficients, __m256i* out) {
  __m256i t[2 * P];
  for (int v = 0; v < 2 * P; ++v) t[v] = FirstPassRow<Q>(coefficients + 8 * v);
  // Whether every T fits 16 bits: T + 32768 in 0..65535 for all of them.
  const __m256i bias = _mm256_set1_epi32(32768);
  __m256i outside = _mm256_add_epi32(t[0], bias);
  for (int v = 1; v < 2 * P; ++v) outside = _mm256_or_si256(outside, _mm256_add_epi32(t[v], bias));
  if (_mm256_testz_si256(outside, _mm256_set1_epi32(static_cast<std::int32_t>(0xFFFF0000u)))) {
    __m256i pairs[P];
    for (int k = 0; k < P; ++k) pairs[k] = Interleave(t[2 * k], t[2 * k + 1]);
    for (int y = 0; y < 8; y += 2) out[y / 2] = OutputPair(SecondPassSum<P>(pairs, y), SecondPassSum<P>(pairs, y + 1));
    return;
  }
  const __m256i lowMask = _mm256_set1_epi32(0x7FFF);
  __m256i high[P];
  __m256i low[P];
  for (int k = 0; k < P; ++k) {
    high[k] = Interleave(_mm256_srai_epi32(t[2 * k], 15), _mm256_srai_epi32(t[2 * k + 1], 15));
    low[k] = Interleave(_mm256_and_si256(t[2 * k], lowMask), _mm256_and_si256(t[2 * k + 1], lowMask));
  }
  auto sum = [&](int y) {
    return _mm256_add_epi32(SecondPassSum<P>(low, y), _mm256_slli_epi32(SecondPassSum<P>(high, y), 15));
  };
  for (int y = 0; y < 8; y += 2) out[y / 2] = OutputPair(sum(y), sum(y + 1));
}

using TransformVariant = void (*)(const std::int16_t*, __m256i*);
constexpr TransformVariant kVariants[4][4] = {
    {Transform<1, 1>, Transform<1, 2>, Transform<1, 3>, Transform<1, 4>},
    {Transform<2, 1>, Transform<2, 2>, Transform<2, 3>, Transform<2, 4>},
    {Transform<3, 1>, Transform<3, 2>, Transform<3, 3>, Transform<3, 4>},
    {Transform<4, 1>, Transform<4, 2>, Transform<4, 3>, Transform<4, 4>},
};

// The results as Transform gives them; the coefficients are left zero.
inline void InverseTransform(std::int16_t* coefficients, __m256i* out) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * i));
  // Row pairs in use: the highest pair with a non-zero coefficient.
  int rowPairs = 1;
  for (int i = 1; i < 4; ++i) {
    if (!_mm256_testz_si256(rows[i], rows[i])) rowPairs = i + 1;
  }
  // Column pairs in use: the highest non-zero 16-bit lane of all rows together (4 mask bits per pair).
  const __m256i any = _mm256_or_si256(_mm256_or_si256(rows[0], rows[1]), _mm256_or_si256(rows[2], rows[3]));
  const __m128i columns = _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
  const auto used =
      static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi16(columns, _mm256_castsi256_si128(zero))));
  const int columnPairs = (std::bit_width((used & 0xFFFFu) | 1u) + 3) / 4;
  kVariants[rowPairs - 1][columnPairs - 1](coefficients, out);
  for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 16 * i), zero);
}

inline void StoreRows(std::uint8_t* destination, std::ptrdiff_t stride, __m256i rows02_13) {
  StoreRows8(destination, destination + 2 * stride, _mm256_castsi256_si128(rows02_13));
  StoreRows8(destination + stride, destination + 3 * stride, _mm256_extracti128_si256(rows02_13, 1));
}

// Rows 0 and 1 of destination as 16-bit lanes (row 0 low).
inline __m256i LoadRowPair(const std::uint8_t* destination, std::ptrdiff_t stride) {
  return _mm256_cvtepu8_epi16(LoadRows8(destination, destination + stride));
}

}  // namespace

void TransformPutAvx2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  __m256i f[4];
  InverseTransform(coefficients, f);
  StoreRows(destination, stride, _mm256_packus_epi16(f[0], f[1]));
  StoreRows(destination + 4 * stride, stride, _mm256_packus_epi16(f[2], f[3]));
}

void TransformAddAvx2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  __m256i f[4];
  InverseTransform(coefficients, f);
  for (int half = 0; half < 2; ++half) {
    std::uint8_t* rows = destination + 4 * half * stride;
    // Sums within +-14,555.
    const __m256i sum01 = _mm256_add_epi16(LoadRowPair(rows, stride), f[2 * half]);
    const __m256i sum23 = _mm256_add_epi16(LoadRowPair(rows + 2 * stride, stride), f[2 * half + 1]);
    StoreRows(rows, stride, _mm256_packus_epi16(sum01, sum23));
  }
}

}  // namespace h263
