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
#include <cstring>

#include "vp6/block/inverse_transform.h"
#include "vp6/tables/quant_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/idct_lanes.h"
#include "vp6/x86/vector_constants.h"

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

// The vectors of the ten-coefficient variant. Its row pass works on pairs of four-lane groups
// (rows 0..3 each) and takes column j of those rows of the raster from zigzag positions
// {0, 2, 3, 9}, {1, 4, 8}, {5, 7} and {6} (j = 0..3): a permutation of the 32-bit pairs of the
// dequantised positions 0..15 (pairs {0, 1}, {2, 3}, {4, 5}, {8, 9} | {4, 5}, {6, 7}) and a
// byte shuffle in each half give [column 0 twice || column 2 twice] and [column 1 twice ||
// column 3 twice]. Each is then multiplied by four constants of four lanes each.
struct alignas(32) TenCoefficientTables {
  int16_t read[16];   // -1 in the lanes of zigzag positions 0..9
  int16_t small[16];  // a tenth of the limit, minus 1
  int32_t pairs[8];
  int8_t evenColumns[32];  // -128: the lane's byte becomes 0
  int8_t oddColumns[32];
  int16_t evenWeights[16];  // C4, C4 || C2, C6 as the signed high multiply uses them
  int16_t evenAddBack[16];  // -1 where the weight is C - 2^16 (the product needs x added back)
  int16_t oddWeights[16];   // C1, C7 || C3, C5
  int16_t oddAddBack[16];
  int16_t plusMinus[8];  // 1, -1
  int16_t eight[8];
};

constexpr TenCoefficientTables kTenCoefficientTables = [] {
  TenCoefficientTables t{};
  for (int i = 0; i < 16; ++i) {
    t.read[i] = static_cast<int16_t>(i < 10 ? -1 : 0);
    t.small[i] = static_cast<int16_t>(idct_lanes::kPartialInputLimit / 10 - 1);
  }
  constexpr int32_t kPairs[8] = {0, 1, 2, 4, 2, 3, 3, 3};
  for (int i = 0; i < 8; ++i) t.pairs[i] = kPairs[i];
  // The 16-bit lane of the permuted register holding each zigzag position of columns 0..3
  // (rows 0..3, -1: zero), within the register's half that holds the column.
  constexpr int kColumnLanes[4][4] = {{0, 2, 3, 7}, {1, 4, 6, -1}, {1, 3, -1, -1}, {2, -1, -1, -1}};
  const auto fill = [&](int8_t* bytes, int column) {
    for (int copy = 0; copy < 2; ++copy) {
      for (int row = 0; row < 4; ++row) {
        const int lane = kColumnLanes[column][row];
        bytes[8 * copy + 2 * row] = static_cast<int8_t>(lane < 0 ? -128 : 2 * lane);
        bytes[8 * copy + 2 * row + 1] = static_cast<int8_t>(lane < 0 ? -128 : 2 * lane + 1);
      }
    }
  };
  fill(t.evenColumns, 0);
  fill(t.evenColumns + 16, 2);
  fill(t.oddColumns, 1);
  fill(t.oddColumns + 16, 3);
  constexpr int kEven[4] = {4, 4, 2, 6};
  constexpr int kOdd[4] = {1, 7, 3, 5};
  constexpr int32_t kC[8] = {0, kIdctC1, kIdctC2, kIdctC3, kIdctC4, kIdctC5, kIdctC6, kIdctC7};
  for (int i = 0; i < 16; ++i) {
    t.evenWeights[i] = idct_lanes::kMultipliers.c[kEven[i / 4]][0];
    t.evenAddBack[i] = static_cast<int16_t>(kC[kEven[i / 4]] >= 32768 ? -1 : 0);
    t.oddWeights[i] = idct_lanes::kMultipliers.c[kOdd[i / 4]][0];
    t.oddAddBack[i] = static_cast<int16_t>(kC[kOdd[i / 4]] >= 32768 ? -1 : 0);
  }
  for (int i = 0; i < 8; ++i) {
    t.plusMinus[i] = static_cast<int16_t>(i < 4 ? 1 : -1);
    t.eight[i] = 8;
  }
  return t;
}();

inline __m256i Load32(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
inline __m128i Load16(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// (x * C) >> 16 in every lane with the lane's weight (see idct_lanes::MulConst).
inline __m256i MulWeights(__m256i x, const int16_t* weights, const int16_t* addBack) {
  return _mm256_add_epi16(_mm256_mulhi_epi16(x, Load32(weights)), _mm256_and_si256(x, Load32(addBack)));
}

// Whether the ten products (their low halves lo; mismatch: 0 where a product fits 16 bits) fit
// 16 bits with magnitudes summing to less than the limit. A saturating sum reaches the limit
// when the true one does.
inline bool WithinLimit(__m256i lo, __m256i mismatch, __m256i read) {
  const __m256i magnitudes = _mm256_and_si256(_mm256_abs_epi16(lo), read);
  __m128i sum = _mm_adds_epu16(_mm256_castsi256_si128(magnitudes), _mm256_extracti128_si256(magnitudes, 1));
  sum = _mm_adds_epu16(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_adds_epu16(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  sum = _mm_adds_epu16(sum, _mm_srli_epi32(sum, 16));
  return _mm256_testz_si256(mismatch, read) &&
         static_cast<uint32_t>(_mm_cvtsi128_si32(sum) & 0xFFFF) < idct_lanes::kPartialInputLimit;
}

// The vectors of the three-coefficient variant with AC coefficients. With inputs v0 (raster
// 0), v1 (raster 1) and v2 (raster 8), the row pass gives row 0 = Mul(v0, C4) + Pattern(v1)
// and row 1 = Mul(v2, C4) = r in every column, and the column pass output row j of column k
// is Mul(row 0 [k], C4) + Pattern(r)[j], where Pattern(v) is the butterfly's output for an
// input v at x1 alone: with a = Mul(v, C1), b = Mul(v, C7), ad = Mul(a, C4), bd = Mul(b, C4),
// [a, ad + bd, ad - bd, b, -b, -ad + bd, -ad - bd, -a]. Both patterns come from one register
// [v1 in eight lanes | r in eight lanes].
struct alignas(32) ThreeCoefficientTables {
  int16_t read[8];    // -1 in the lanes of zigzag positions 0..2
  int16_t small[8];   // a third of the limit, minus 1
  int8_t spread[32];  // lane 1 of the products into the low half, lane 2 of the next into the high half
  int16_t c1[16];     // the multipliers as the signed high multiply uses them
  int16_t c7[16];
  int16_t c4[16];
  int16_t outerSigns[16];  // of a, ad, ad, b, b, ad, ad, a
  int16_t innerSigns[16];  // of bd
  int8_t rowPairs[4][32];  // output rows 2k | 2k + 1: Pattern(r) lane 2k | lane 2k + 1 in every lane
  int16_t eight[8];
};

constexpr ThreeCoefficientTables kThreeCoefficientTables = [] {
  ThreeCoefficientTables t{};
  for (int i = 0; i < 8; ++i) {
    t.read[i] = static_cast<int16_t>(i < 3 ? -1 : 0);
    t.small[i] = static_cast<int16_t>(idct_lanes::kPartialInputLimit / 3 - 1);
    t.eight[i] = 8;
  }
  for (int i = 0; i < 16; ++i) {
    t.spread[i] = static_cast<int8_t>(2 + i % 2);
    t.spread[16 + i] = static_cast<int8_t>(4 + i % 2);
  }
  constexpr int16_t kOuter[8] = {1, 1, 1, 1, -1, -1, -1, -1};
  constexpr int16_t kInner[8] = {0, 1, -1, 0, 0, 1, -1, 0};
  for (int i = 0; i < 16; ++i) {
    t.c1[i] = idct_lanes::kMultipliers.c[1][0];
    t.c7[i] = idct_lanes::kMultipliers.c[7][0];
    t.c4[i] = idct_lanes::kMultipliers.c[4][0];
    t.outerSigns[i] = kOuter[i % 8];
    t.innerSigns[i] = kInner[i % 8];
  }
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 32; ++i) t.rowPairs[k][i] = static_cast<int8_t>(2 * (2 * k + i / 16) + i % 2);
  }
  return t;
}();

}  // namespace

void InverseTransformDcAvx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const int16_t v = static_cast<int16_t>(int32_t{coefficients[0]} * factors->factor[0]);  // low 16 bits
  FillResidual(residual, static_cast<int16_t>(static_cast<int16_t>(v + 15) >> 5));        // (v + 15) >> 5
  coefficients[0] = 0;
}

namespace {

// The three-coefficient variant with AC coefficients, apart from the DC-only path so that that
// one stays a leaf without saved registers.
[[gnu::noinline]] void InverseTransform3WithAc(int16_t* coefficients, const DequantFactors* factors,
                                               int16_t* residual) {
  const ThreeCoefficientTables& t = InMemory(kThreeCoefficientTables);
  // Products of zigzag positions 0..7 (only 0..2 are read): the usual block has three products
  // that fit 16 bits with magnitudes below a third of the limit; the reference takes the others.
  const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients));
  const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(factors->factor));
  const __m128i lo = _mm_mullo_epi16(c, f);
  const __m128i mismatch = _mm_xor_si128(_mm_mulhi_epi16(c, f), _mm_srai_epi16(lo, 15));  // 0: fits
  const __m128i large = _mm_subs_epu16(_mm_abs_epi16(lo), Load16(t.small));               // 0: small
  if (!_mm_testz_si128(_mm_or_si128(mismatch, large), Load16(t.read))) {
    InverseTransform3Ref(coefficients, factors, residual);
    return;
  }
  coefficients[0] = coefficients[1] = coefficients[2] = 0;

  const __m128i e = idct_lanes::MulConst<Avx2Tag, 4>(InMemory(idct_lanes::kMultipliers), lo);  // lane 2: r
  const __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), e, 1), Load32(t.spread));
  const __m256i a = _mm256_add_epi16(_mm256_mulhi_epi16(v, Load32(t.c1)), v);
  const __m256i b = _mm256_mulhi_epi16(v, Load32(t.c7));
  const __m256i ad = _mm256_add_epi16(_mm256_mulhi_epi16(a, Load32(t.c4)), a);
  const __m256i bd = _mm256_add_epi16(_mm256_mulhi_epi16(b, Load32(t.c4)), b);
  const __m256i outer = _mm256_blend_epi16(_mm256_blend_epi16(a, b, 0x18), ad, 0x66);  // a, ad, ad, b, b, ad, ad, a
  const __m256i patterns = _mm256_add_epi16(_mm256_sign_epi16(outer, Load32(t.outerSigns)),
                                            _mm256_sign_epi16(bd, Load32(t.innerSigns)));  // [Pattern(v1) | Pattern(r)]
  const __m128i row0 = _mm_add_epi16(_mm_broadcastw_epi16(e), _mm256_castsi256_si128(patterns));
  const __m256i columns = _mm256_broadcastsi128_si256(
      idct_lanes::MulConst<Avx2Tag, 4>(InMemory(idct_lanes::kMultipliers), row0));  // Mul(row 0 [k], C4) in lane k
  const __m256i rowTerms = _mm256_broadcastsi128_si256(
      _mm_add_epi16(_mm256_extracti128_si256(patterns, 1), Load16(t.eight)));  // Pattern(r) + 8 for the rounding
  for (int k = 0; k < 4; ++k) {
    const __m256i rows = _mm256_add_epi16(columns, _mm256_shuffle_epi8(rowTerms, Load32(t.rowPairs[k])));
    StoreResidual(residual, k, _mm256_srai_epi16(rows, 4));  // (y + 8) >> 4
  }
}

}  // namespace

void InverseTransform3Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  uint32_t ac;  // positions 1 and 2 in one load
  std::memcpy(&ac, coefficients + 1, sizeof ac);
  if (ac != 0) {
    InverseTransform3WithAc(coefficients, factors, residual);
    return;
  }
  FillResidual(residual, PartialDcResidual(int32_t{coefficients[0]} * factors->factor[0]));
  coefficients[0] = 0;
}

void InverseTransform10Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const TenCoefficientTables& t = InMemory(kTenCoefficientTables);
  // Products of zigzag positions 0..15 (only 0..9 are read). The usual block has ten products
  // that fit 16 bits with magnitudes below a tenth of the limit; the others are checked exactly.
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients));  // 16-byte aligned
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors->factor));
  const __m256i lo = _mm256_mullo_epi16(c, f);
  const __m256i mismatch = _mm256_xor_si256(_mm256_mulhi_epi16(c, f), _mm256_srai_epi16(lo, 15));  // 0: fits
  const __m256i large = _mm256_subs_epu16(_mm256_abs_epi16(lo), Load32(t.small));                  // 0: small
  const __m256i read = Load32(t.read);
  if (!_mm256_testz_si256(_mm256_or_si256(mismatch, large), read) && !WithinLimit(lo, mismatch, read)) {
    InverseTransform10Ref(coefficients, factors, residual);
    return;
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(coefficients), _mm_setzero_si128());
  coefficients[8] = coefficients[9] = 0;

  // Row pass on pairs of four-lane groups (rows 0..3): products [e | e || g | h] of columns
  // [0 | 0 || 2 | 2] and [a | b || c | -d] of columns [1 | 1 || 3 | 3], in the butterfly's names.
  const __m256i permuted = _mm256_permutevar8x32_epi32(lo, Load32(t.pairs));
  const __m256i even = MulWeights(_mm256_shuffle_epi8(permuted, Load32(t.evenColumns)), t.evenWeights, t.evenAddBack);
  const __m256i odd = MulWeights(_mm256_shuffle_epi8(permuted, Load32(t.oddColumns)), t.oddWeights, t.oddAddBack);
  const idct_lanes::Multipliers& m = InMemory(idct_lanes::kMultipliers);
  const __m128i plusMinus = Load16(t.plusMinus);
  const __m128i ab = _mm256_castsi256_si128(odd);
  const __m128i cd = _mm_sign_epi16(_mm256_extracti128_si256(odd, 1), plusMinus);   // [c | d]
  const __m128i adBd = idct_lanes::MulConst<Avx2Tag, 4>(m, _mm_sub_epi16(ab, cd));  // [ad | bd]
  const __m128i cdDd = _mm_add_epi16(ab, cd);                                       // [cd | dd]
  const __m128i ee = _mm256_castsi256_si128(even);
  const __m128i gh = _mm256_extracti128_si256(even, 1);
  const __m128i gAd = _mm_unpacklo_epi64(gh, adBd);
  const __m128i gdAdd = _mm_add_epi16(ee, gAd);
  const __m128i edFd = _mm_sub_epi16(ee, gAd);
  const __m128i hdBdd =
      _mm_add_epi16(_mm_unpackhi_epi64(adBd, adBd), _mm_sign_epi16(_mm_unpackhi_epi64(gh, gh), plusMinus));
  const __m128i gdEd = _mm_unpacklo_epi64(gdAdd, edFd);
  const __m128i addFd = _mm_unpackhi_epi64(gdAdd, edFd);
  const __m128i y03 = _mm_add_epi16(gdEd, cdDd);  // [output column 0 | 3] of rows 0..3
  const __m128i y74 = _mm_sub_epi16(gdEd, cdDd);
  const __m128i y15 = _mm_add_epi16(addFd, hdBdd);
  const __m128i y62 = _mm_shuffle_epi32(_mm_sub_epi16(addFd, hdBdd), _MM_SHUFFLE(1, 0, 3, 2));
  // Into rows 0..3 of all eight columns: pairs of columns, then four, then eight.
  const __m128i y01 = _mm_unpacklo_epi16(y03, y15);
  const __m128i y23 = _mm_unpackhi_epi16(y62, y03);
  const __m128i y45 = _mm_unpackhi_epi16(y74, y15);
  const __m128i y67 = _mm_unpacklo_epi16(y62, y74);
  const __m128i left01 = _mm_unpacklo_epi32(y01, y23);  // columns 0..3 of rows 0, 1
  const __m128i left23 = _mm_unpackhi_epi32(y01, y23);
  const __m128i right01 = _mm_unpacklo_epi32(y45, y67);  // columns 4..7 of rows 0, 1
  const __m128i right23 = _mm_unpackhi_epi32(y45, y67);
  const __m128i rows[4] = {_mm_unpacklo_epi64(left01, right01), _mm_unpackhi_epi64(left01, right01),
                           _mm_unpacklo_epi64(left23, right23), _mm_unpackhi_epi64(left23, right23)};
  // Column pass: register i holds row i of all eight columns, plus 8 for the rounding.
  __m128i out[8];
  idct_lanes::ButterflyOfFour<Avx2Tag>(m, rows, Load16(t.eight), out);
  for (int k = 0; k < 4; ++k) {
    StoreResidual(residual, k, _mm256_srai_epi16(Pair(out[2 * k], out[2 * k + 1]), 4));  // (y + 8) >> 4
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
  const idct_lanes::Multipliers& m = InMemory(idct_lanes::kMultipliers);
  __m128i y[8];
  idct_lanes::Butterfly<Avx2Tag>(m, x, y);
  // Register k now holds output column k of every row; turn it into rows.
  idct_lanes::Transpose8x8<Avx2Tag>(y);
  // Column pass: register i holds row i of all eight columns.
  idct_lanes::Butterfly<Avx2Tag>(m, y, x);
  const __m256i eight = _mm256_set1_epi16(8);
  for (int k = 0; k < 4; ++k) {
    StoreResidual(residual, k, _mm256_srai_epi16(_mm256_adds_epi16(Pair(x[2 * k], x[2 * k + 1]), eight), 4));
  }
}

}  // namespace vp6
