// SSE2 inverse transforms: the DC-only, three-, ten-coefficient and full
// variants, eight 16-bit lanes at a time. Results equal the reference
// versions bit for bit.
#include <array>

#include "vp6/block/inverse_transform.h"
#include "vp6/tables/quant_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/idct_lanes.h"
#include "vp6/x86/sse2_util.h"
#include "vp6/x86/vector_constants.h"

namespace vp6 {

namespace {

struct Sse2Tag {};

// Raster position -> zigzag position.
constexpr std::array<uint8_t, 64> kRasterToZigzag = [] {
  std::array<uint8_t, 64> t{};
  for (int z = 0; z < 64; ++z) t[kZigzagTable[z]] = static_cast<uint8_t>(z);
  return t;
}();

// Column j of the raster (rows 0..7 in lanes 0..7) gathered from the
// zigzag-ordered values, with constant indices so that the lanes are
// inserted from registers rather than stored and reloaded.
template <int J>
inline __m128i GatherColumn(const int16_t* zigzag) {
  return _mm_setr_epi16(zigzag[kRasterToZigzag[0 * 8 + J]], zigzag[kRasterToZigzag[1 * 8 + J]],
                        zigzag[kRasterToZigzag[2 * 8 + J]], zigzag[kRasterToZigzag[3 * 8 + J]],
                        zigzag[kRasterToZigzag[4 * 8 + J]], zigzag[kRasterToZigzag[5 * 8 + J]],
                        zigzag[kRasterToZigzag[6 * 8 + J]], zigzag[kRasterToZigzag[7 * 8 + J]]);
}

// --- Partial variants -------------------------------------------------------

// Dequantised values of zigzag positions 0..Count-1 into v; false when the
// sum of their magnitudes reaches the limit (then v is incomplete).
template <int Count>
inline bool DequantiseWithinLimit(const int16_t* coefficients, const DequantFactors* factors, int16_t v[Count]) {
  uint32_t magnitudes = 0;  // < 2^31 + 2^15 once the limit stops the sum
  for (int z = 0; z < Count && magnitudes < idct_lanes::kPartialInputLimit; ++z) {
    const int32_t product = int32_t{coefficients[z]} * factors->factor[z];  // |product| <= 2^30
    magnitudes += static_cast<uint32_t>(product < 0 ? -product : product);
    v[z] = static_cast<int16_t>(product);
  }
  return magnitudes < idct_lanes::kPartialInputLimit;
}

// Mul(x, C) of a value that fits 16 bits: (x * C) >> 16, exact.
inline int32_t Mul16(int32_t x, int32_t c) { return (x * c) >> 16; }  // |x * c| < 2^31

// The three-coefficient variant with AC coefficients, apart from the DC-only
// path so that that one stays a leaf without saved registers.
[[gnu::noinline]] void InverseTransform3WithAc(int16_t* coefficients, const DequantFactors* factors,
                                               int16_t* residual) {
  int16_t v[3];
  if (!DequantiseWithinLimit<3>(coefficients, factors, v)) {
    InverseTransform3Ref(coefficients, factors, residual);
    return;
  }
  // Row pass. Row 0 holds x0 = v0 (raster 0) and x1 = v1 (raster 1); with
  // the other inputs zero the butterfly's outputs are e +- a, e + ad +- bd,
  // e +- b and e - ad +- bd. Row 1 holds only x0 = v2 (raster 8), so each of
  // its outputs is Mul(v2, C4).
  const int32_t e = Mul16(v[0], kIdctC4);
  const int32_t a = Mul16(v[1], kIdctC1);
  const int32_t b = Mul16(v[1], kIdctC7);
  const int32_t ad = Mul16(a, kIdctC4);
  const int32_t bd = Mul16(b, kIdctC4);
  const __m128i row0 =
      _mm_setr_epi16(static_cast<int16_t>(e + a), static_cast<int16_t>(e + ad + bd), static_cast<int16_t>(e + ad - bd),
                     static_cast<int16_t>(e + b), static_cast<int16_t>(e - b), static_cast<int16_t>(e - ad + bd),
                     static_cast<int16_t>(e - ad - bd), static_cast<int16_t>(e - a));  // each within the 16-bit bound
  const int32_t row1 = Mul16(v[2], kIdctC4);
  // Column pass over the eight columns at once: x0 = row 0's value of the
  // column, x1 = row1 in every column. So output row k is Mul(x0, C4) plus
  // the same term t[k] in every column, from a1 = Mul(row1, C1) and so on.
  const int32_t a1 = Mul16(row1, kIdctC1);
  const int32_t b1 = Mul16(row1, kIdctC7);
  const int32_t ad1 = Mul16(a1, kIdctC4);
  const int32_t bd1 = Mul16(b1, kIdctC4);
  const int32_t t[8] = {a1, ad1 + bd1, ad1 - bd1, b1, -b1, -ad1 + bd1, -ad1 - bd1, -a1};
  const __m128i e1 = idct_lanes::MulConst<Sse2Tag, 4>(InMemory(idct_lanes::kMultipliers), row0);
  for (int k = 0; k < 8; ++k) {
    const __m128i rounded = _mm_add_epi16(e1, _mm_set1_epi16(static_cast<int16_t>(t[k] + 8)));
    sse2::StoreA(residual + 8 * k, _mm_srai_epi16(rounded, 4));  // (y + 8) >> 4
  }
  coefficients[0] = coefficients[1] = coefficients[2] = 0;
}

}  // namespace

void InverseTransform3Sse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  if ((coefficients[1] | coefficients[2]) != 0) {
    InverseTransform3WithAc(coefficients, factors, residual);
    return;
  }
  // Only the DC (the usual case: streams of version 7 and up send DC-only
  // blocks here), exact for any product.
  const __m128i all = _mm_set1_epi16(PartialDcResidual(int32_t{coefficients[0]} * factors->factor[0]));
  for (int k = 0; k < 8; ++k) sse2::StoreA(residual + 8 * k, all);
  coefficients[0] = 0;
}

void InverseTransform10Sse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  int16_t v[10];
  if (!DequantiseWithinLimit<10>(coefficients, factors, v)) {
    InverseTransform10Ref(coefficients, factors, residual);
    return;
  }
  // Row pass: register j holds column j of rows 0..3 (raster = zigzag table).
  const __m128i x[4] = {
      _mm_setr_epi16(v[0], v[2], v[3], v[9], 0, 0, 0, 0),  // raster 0, 8, 16, 24
      _mm_setr_epi16(v[1], v[4], v[8], 0, 0, 0, 0, 0),     // raster 1, 9, 17
      _mm_setr_epi16(v[5], v[7], 0, 0, 0, 0, 0, 0),        // raster 2, 10
      _mm_setr_epi16(v[6], 0, 0, 0, 0, 0, 0, 0),           // raster 3
  };
  const idct_lanes::Multipliers& m = InMemory(idct_lanes::kMultipliers);
  __m128i y[8];
  idct_lanes::ButterflyOfFour<Sse2Tag>(m, x, _mm_setzero_si128(), y);
  // Register k holds output column k of every row; rows 4..7 are zero.
  idct_lanes::Transpose8x8<Sse2Tag>(y);
  // Column pass: register i holds row i of all eight columns, plus 8 for the rounding.
  __m128i out[8];
  idct_lanes::ButterflyOfFour<Sse2Tag>(m, y, _mm_set1_epi16(8), out);
  for (int i = 0; i < 8; ++i) sse2::StoreA(residual + 8 * i, _mm_srai_epi16(out[i], 4));  // (y + 8) >> 4
  for (int z = 0; z < 10; ++z) coefficients[z] = 0;
}

void InverseTransformDcSse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const int16_t v = static_cast<int16_t>(int32_t{coefficients[0]} * factors->factor[0]);  // low 16 bits
  const int16_t r = static_cast<int16_t>(static_cast<int16_t>(v + 15) >> 5);              // (v + 15) >> 5
  const __m128i all = _mm_set1_epi16(r);
  for (int i = 0; i < 8; ++i) sse2::StoreA(residual + 8 * i, all);
  coefficients[0] = 0;
}

void InverseTransformFullSse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  // Dequantise in zigzag order (low 16 bits of each product) and clear the
  // coefficients; then gather the raster columns for the row pass.
  alignas(16) int16_t dequantised[64];
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i) {
    const __m128i c = sse2::LoadA(coefficients + 8 * i);
    const __m128i f = sse2::LoadA(factors->factor + 8 * i);
    sse2::StoreA(dequantised + 8 * i, _mm_mullo_epi16(c, f));
    sse2::StoreA(coefficients + 8 * i, zero);
  }

  // Row pass: register j holds column j of all eight rows.
  __m128i x[8] = {GatherColumn<0>(dequantised), GatherColumn<1>(dequantised), GatherColumn<2>(dequantised),
                  GatherColumn<3>(dequantised), GatherColumn<4>(dequantised), GatherColumn<5>(dequantised),
                  GatherColumn<6>(dequantised), GatherColumn<7>(dequantised)};
  const idct_lanes::Multipliers& m = InMemory(idct_lanes::kMultipliers);
  __m128i y[8];
  idct_lanes::Butterfly<Sse2Tag>(m, x, y);
  // Register k now holds output column k of every row; turn it into rows.
  idct_lanes::Transpose8x8<Sse2Tag>(y);
  // Column pass: register i holds row i of all eight columns.
  idct_lanes::Butterfly<Sse2Tag>(m, y, x);
  const __m128i eight = _mm_set1_epi16(8);
  for (int i = 0; i < 8; ++i) {
    sse2::StoreA(residual + 8 * i, _mm_srai_epi16(_mm_adds_epi16(x[i], eight), 4));  // (y + 8) >> 4
  }
}

}  // namespace vp6
