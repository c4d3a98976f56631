// AVX-512 full inverse transform: the 64 dequantised values in two registers of
// 32 16-bit lanes, and the raster columns the row pass takes gathered from them
// with two two-source word permutes (where the AVX2 version needs a byte
// shuffle and an or for every register that holds values of a column); the
// butterflies and the transpose are the shared eight-lane ones (the transpose
// as two such permutes takes six instructions fewer but is slower: the
// routine waits on its chain of results more than it issues). Results equal
// the reference version bit for bit.
//
// Built with -mavx512f -mavx512bw: everything here is file-local (the
// butterflies of idct_lanes.h are instantiated for this file's tag).
#include "common/avx512_intrinsics.h"  // first: it includes <immintrin.h>

#include <array>

#include "vp6/tables/quant_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/idct_lanes.h"
#include "vp6/x86/vector_constants.h"

namespace vp6 {

namespace {

struct Avx512Tag {};

// Two registers of eight lanes as one of sixteen (a in the low half).
inline __m256i Pair(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }

// The word permutes that gather raster columns 0..3 and 4..7 from the two registers of 32 lanes
// (a pair of sources, lanes 0..63: zigzag positions 0..31, then 32..63): lane 8 (j % 4) + i takes
// the zigzag position of raster row i, column j.
struct alignas(64) Permutes {
  std::array<std::array<int16_t, 32>, 2> columns;
};

constexpr Permutes kPermutes = [] {
  Permutes p{};
  for (int z = 0; z < 64; ++z) {
    const int raster = kZigzagTable[z];
    const int column = raster % 8;
    p.columns[column / 4][8 * (column % 4) + raster / 8] = static_cast<int16_t>(z);
  }
  return p;
}();

// Four registers of eight lanes as one of 32 (v[0] in the lowest quarter), and back.
inline __m512i Quad(const __m128i v[4]) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(Pair(v[0], v[1])), Pair(v[2], v[3]), 1);
}
inline void Quarters(__m512i q, __m128i v[4]) {
  v[0] = _mm512_castsi512_si128(q);
  v[1] = _mm512_extracti32x4_epi32(q, 1);
  v[2] = _mm512_extracti32x4_epi32(q, 2);
  v[3] = _mm512_extracti32x4_epi32(q, 3);
}

inline __m512i Load64(const void* p) { return _mm512_loadu_si512(p); }  // the arrays are only 16-byte aligned

}  // namespace

void InverseTransformFullAvx512(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  // Dequantise in zigzag order (low 16 bits of each product) and clear the coefficients.
  const __m512i low = _mm512_mullo_epi16(Load64(coefficients), Load64(factors->factor));
  const __m512i high = _mm512_mullo_epi16(Load64(coefficients + 32), Load64(factors->factor + 32));
  _mm512_storeu_si512(coefficients, _mm512_setzero_si512());
  _mm512_storeu_si512(coefficients + 32, _mm512_setzero_si512());
  // Row pass: register j holds raster column j of all eight rows.
  const Permutes& permutes = InMemory(kPermutes);
  __m128i x[8];
  Quarters(_mm512_permutex2var_epi16(low, Load64(permutes.columns[0].data()), high), x);
  Quarters(_mm512_permutex2var_epi16(low, Load64(permutes.columns[1].data()), high), x + 4);
  const idct_lanes::Multipliers& m = InMemory(idct_lanes::kMultipliers);
  __m128i y[8];
  idct_lanes::Butterfly<Avx512Tag>(m, x, y);
  // Register k now holds output column k of every row; turn it into rows.
  idct_lanes::Transpose8x8<Avx512Tag>(y);
  // Column pass: register i holds row i of all eight columns.
  idct_lanes::Butterfly<Avx512Tag>(m, y, x);
  const __m512i eight = _mm512_set1_epi16(8);
  for (int k = 0; k < 2; ++k) {
    _mm512_storeu_si512(residual + 32 * k,
                        _mm512_srai_epi16(_mm512_adds_epi16(Quad(x + 4 * k), eight), 4));  // (y + 8) >> 4
  }
}

}  // namespace vp6
