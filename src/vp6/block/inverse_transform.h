// Inverse-transform variants of the routine table (reference versions; the SIMD ones are in x86/).
//
// All take the block's coefficients (64 x int16, zigzag order), its
// dequantisation factors and its residual (64 x int16, raster order); they
// write the whole residual and clear every coefficient they read.
//   DC-only      selectors 0..1   reads zigzag 0
//   three-coef   selectors 2..3   reads zigzag 0..2, 32-bit arithmetic
//   ten-coef     selectors 4..10  reads zigzag 0..9, 32-bit arithmetic
//   full         selectors 11..64 reads all 64, saturating 16-bit arithmetic
#pragma once

#include <cstdint>

#include "vp6/block/dequant.h"

namespace vp6 {

// 65536 * cos(k * pi / 16), rounded.
inline constexpr int32_t kIdctC1 = 64277;
inline constexpr int32_t kIdctC2 = 60547;
inline constexpr int32_t kIdctC3 = 54491;
inline constexpr int32_t kIdctC4 = 46341;
inline constexpr int32_t kIdctC5 = 36410;
inline constexpr int32_t kIdctC6 = 25080;
inline constexpr int32_t kIdctC7 = 12785;

// The residual value of every pixel of a block whose only nonzero dequantised
// input is its DC v (any int32), in the arithmetic of the three- and
// ten-coefficient variants: each pass multiplies by C4 (32-bit wrapping
// products, >> 16), the row pass's output kept as a 16-bit value, then
// (y + 8) >> 4. The column pass and the rounding are one shift: ((p >> 16) + 8) >> 4 equals
// (p + 2^19) >> 20 for p = rowOutput * C4 (|p| < 2^31 - 2^19).
inline int16_t PartialDcResidual(int32_t v) {
  const auto rowOutput = static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(v) * uint32_t{kIdctC4}) >> 16);
  return static_cast<int16_t>((rowOutput * kIdctC4 + (1 << 19)) >> 20);
}

void InverseTransformDcRef(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransform3Ref(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransform10Ref(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransformFullRef(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);

}  // namespace vp6
