// AVX2-level inverse transforms: the DC-only and three-coefficient variants
// store the residual in 32-byte row pairs; the ten-coefficient variant
// dequantises and checks its range in vector registers and gathers its rows
// with byte shuffles, and the full variant gathers its raster columns from
// the zigzag-ordered registers with byte shuffles too. Results equal the
// reference versions bit for bit.
//
// Built with -mavx2: everything here is file-local (the butterflies of
// idct_lanes.h are instantiated for this file's tag).
#include <immintrin.h>

#include <array>

#include "vp6/block/inverse_transform.h"
#include "vp6/tables/quant_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/idct_lanes.h"

namespace vp6 {

namespace {

struct Avx2Tag {};

inline void StoreResidual(int16_t* residual, int k, __m256i rows) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual + 16 * k), rows);  // residual arrays are only 16-byte aligned
}

inline void FillResidual(int16_t* residual, int16_t value) {
  const __m256i all = _mm256_set1_epi16(value);
  for (int k = 0; k < 4; ++k) StoreResidual(residual, k, all);
}

// Two registers of eight lanes as one of sixteen (a in the low half).
inline __m256i Pair(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }

// Where column j of the raster (rows 0..7 in lanes 0..7) comes from when the
// dequantised values sit in eight registers in zigzag order: for each column
// and source register, the byte shuffle that moves that register's values of
// the column into their lanes (and clears the others), and whether there are
// any.
struct ColumnGather {
  alignas(16) std::array<std::array<std::array<int8_t, 16>, 8>, 8> shuffle;  // [column][register]
  std::array<std::array<bool, 8>, 8> used;
};

constexpr ColumnGather kColumnGather = [] {
  ColumnGather g{};
  for (auto& column : g.shuffle) {
    for (auto& reg : column) reg.fill(-128);  // high bit set: the lane's byte becomes 0
  }
  for (int z = 0; z < 64; ++z) {
    const int raster = kZigzagTable[z];
    const int column = raster % 8;
    const int lane = raster / 8;
    g.shuffle[column][z / 8][2 * lane] = static_cast<int8_t>(2 * (z % 8));
    g.shuffle[column][z / 8][2 * lane + 1] = static_cast<int8_t>(2 * (z % 8) + 1);
    g.used[column][z / 8] = true;
  }
  return g;
}();

template <int J>
inline __m128i GatherColumn(const __m128i zigzag[8]) {
  __m128i x = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {  // unrolled: the registers without values of the column drop out
    if (kColumnGather.used[J][r]) {
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kColumnGather.shuffle[J][r].data()));
      x = _mm_or_si128(x, _mm_shuffle_epi8(zigzag[r], shuffle));
    }
  }
  return x;
}

}  // namespace

void InverseTransformDcAvx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const int16_t v = static_cast<int16_t>(int32_t{coefficients[0]} * factors->factor[0]);  // low 16 bits
  FillResidual(residual, static_cast<int16_t>(static_cast<int16_t>(v + 15) >> 5));        // (v + 15) >> 5
  coefficients[0] = 0;
}

void InverseTransform3Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  if ((coefficients[1] | coefficients[2]) != 0) {
    InverseTransform3Sse2(coefficients, factors, residual);
    return;
  }
  FillResidual(residual, PartialDcResidual(int32_t{coefficients[0]} * factors->factor[0]));
  coefficients[0] = 0;
}

void InverseTransform10Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients));
  const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 8));
  const __m128i f0 = _mm_load_si128(reinterpret_cast<const __m128i*>(factors->factor));
  const __m128i f1 = _mm_load_si128(reinterpret_cast<const __m128i*>(factors->factor + 8));
  // Products of zigzag positions 0..7 and 8..9 (lanes 0..1 of the second register; the others are
  // not read): they must fit 16 bits, and their magnitudes, each capped at the limit so that the
  // sum stays small, must sum to less than the limit.
  const __m128i lo0 = _mm_mullo_epi16(c0, f0);
  const __m128i lo1 = _mm_mullo_epi16(c1, f1);
  const __m128i read1 = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i fits0 = _mm_cmpeq_epi16(_mm_mulhi_epi16(c0, f0), _mm_srai_epi16(lo0, 15));
  const __m128i fits1 = _mm_or_si128(_mm_cmpeq_epi16(_mm_mulhi_epi16(c1, f1), _mm_srai_epi16(lo1, 15)),
                                     _mm_xor_si128(read1, _mm_set1_epi16(-1)));
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(idct_lanes::kPartialInputLimit));
  const __m128i magnitudes =
      _mm_add_epi32(_mm_madd_epi16(_mm_min_epu16(_mm_abs_epi16(lo0), limit), _mm_set1_epi16(1)),
                    _mm_madd_epi16(_mm_and_si128(_mm_min_epu16(_mm_abs_epi16(lo1), limit), read1), _mm_set1_epi16(1)));
  __m128i sum = _mm_add_epi32(magnitudes, _mm_shuffle_epi32(magnitudes, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  if (_mm_movemask_epi8(_mm_and_si128(fits0, fits1)) != 0xFFFF ||
      static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) >= idct_lanes::kPartialInputLimit) {
    InverseTransform10Ref(coefficients, factors, residual);
    return;
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(coefficients), _mm_setzero_si128());
  coefficients[8] = coefficients[9] = 0;

  // Row pass: register j holds column j of rows 0..3 (zigzag position -> raster row, column).
  const __m128i x[4] = {
      _mm_or_si128(_mm_shuffle_epi8(lo0, _mm_setr_epi8(0, 1, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(lo1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1))),
      _mm_or_si128(_mm_shuffle_epi8(lo0, _mm_setr_epi8(2, 3, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(lo1, _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))),
      _mm_shuffle_epi8(lo0, _mm_setr_epi8(10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(lo0, _mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
  };  // zigzag 0, 2, 3, 9 | 1, 4, 8 | 5, 7 | 6
  __m128i y[8];
  idct_lanes::ButterflyOfFour<Avx2Tag>(x, y);
  // Register k holds output column k of rows 0..3 in lanes 0..3 (the other lanes are zero):
  // turn them into rows 0..3 of all eight columns.
  const __m128i a01 = _mm_unpacklo_epi16(y[0], y[1]);
  const __m128i a23 = _mm_unpacklo_epi16(y[2], y[3]);
  const __m128i a45 = _mm_unpacklo_epi16(y[4], y[5]);
  const __m128i a67 = _mm_unpacklo_epi16(y[6], y[7]);
  const __m128i b01 = _mm_unpacklo_epi32(a01, a23);  // columns 0..3 of rows 0, 1
  const __m128i b23 = _mm_unpackhi_epi32(a01, a23);
  const __m128i b45 = _mm_unpacklo_epi32(a45, a67);  // columns 4..7 of rows 0, 1
  const __m128i b67 = _mm_unpackhi_epi32(a45, a67);
  const __m128i rows[4] = {_mm_unpacklo_epi64(b01, b45), _mm_unpackhi_epi64(b01, b45), _mm_unpacklo_epi64(b23, b67),
                           _mm_unpackhi_epi64(b23, b67)};
  // Column pass: register i holds row i of all eight columns.
  __m128i out[8];
  idct_lanes::ButterflyOfFour<Avx2Tag>(rows, out);
  const __m256i eight = _mm256_set1_epi16(8);
  for (int k = 0; k < 4; ++k) {
    StoreResidual(residual, k, _mm256_srai_epi16(_mm256_add_epi16(Pair(out[2 * k], out[2 * k + 1]), eight), 4));
  }
}

void InverseTransformFullAvx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  // Dequantise in zigzag order (low 16 bits of each product) and clear the coefficients.
  __m128i zigzag[8];
  for (int i = 0; i < 8; ++i) {
    zigzag[i] = _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * i)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(factors->factor + 8 * i)));
  }
  for (int i = 0; i < 4; ++i) {  // unaligned stores: the coefficients are only 16-byte aligned
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 16 * i), _mm256_setzero_si256());
  }
  // Row pass: register j holds column j of all eight rows.
  __m128i x[8] = {GatherColumn<0>(zigzag), GatherColumn<1>(zigzag), GatherColumn<2>(zigzag), GatherColumn<3>(zigzag),
                  GatherColumn<4>(zigzag), GatherColumn<5>(zigzag), GatherColumn<6>(zigzag), GatherColumn<7>(zigzag)};
  __m128i y[8];
  idct_lanes::Butterfly<Avx2Tag>(x, y);
  // Register k now holds output column k of every row; turn it into rows.
  idct_lanes::Transpose8x8<Avx2Tag>(y);
  // Column pass: register i holds row i of all eight columns.
  idct_lanes::Butterfly<Avx2Tag>(y, x);
  const __m256i eight = _mm256_set1_epi16(8);
  for (int k = 0; k < 4; ++k) {
    StoreResidual(residual, k, _mm256_srai_epi16(_mm256_adds_epi16(Pair(x[2 * k], x[2 * k + 1]), eight), 4));
  }
}

}  // namespace vp6
