#pragma once
// The decoder's table of per-block routines: the inverse transform with its stores and motion
// compensated prediction. A table is filled reference-first, then the SIMD versions the CPU flags
// allow go over the reference entries; each decoder instance reads one table through a pointer.
//
// Strides may be anything; no routine needs aligned pointers.
#include <cstddef>
#include <cstdint>

namespace h263 {

// Inverse transform of 64 coefficients (raster order, each in -2048..2047), the result clipped to
// 0..255 and stored as 8 rows of 8 pixels (intra blocks). Leaves the 64 coefficients zero, ready for
// the next block.
using TransformPutFn = void (*)(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
// Inverse transform of 64 coefficients (raster order, each in -2048..2047) added to the 8 rows of 8
// pixels at destination, each sum clipped to 0..255 (inter blocks). Leaves the coefficients zero.
using TransformAddFn = void (*)(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
// The same for a block whose only non-zero coefficient is the first, given as the transform's
// constant output value (-256..256): put stores clip(value, 0, 255), add adds it with clipping.
using ConstantStoreFn = void (*)(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride);

// Prediction of a block of 16 or 8 rows of 16 or 8 pixels from source (the sample at the vector's
// whole-pel position) into destination. The four half-pel cases, indexed by hx + 2 * hy:
// 0: A, 1: (A + B + 1) >> 1, 2: (A + C + 1) >> 1, 3: (A + B + C + D + 2) >> 2,
// with B right of A, C below A and D below B. Reads one column and one row beyond the block for the
// half-pel cases.
using PredictFn = void (*)(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                           std::ptrdiff_t sourceStride);

// Copies `rows` rows of `width` samples (a multiple of 8, at least 16) between two planes of one
// stride: a run of skipped macroblocks, all of whose rows are copied in one pass.
using CopyRowsFn = void (*)(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width,
                            int rows);

struct DspTable {
  TransformPutFn transformPut;
  TransformAddFn transformAdd;
  ConstantStoreFn constantPut;
  ConstantStoreFn constantAdd;
  PredictFn predict16[4];  // 16x16 luma block of a one-vector macroblock
  PredictFn predict8[4];   // 8x8 block: a four-vector luma block, chroma
  CopyRowsFn copyRows;     // two or more skipped macroblocks side by side
};

// The transform's output for a block with only the first coefficient dc (the same for all 64 samples).
constexpr std::int32_t TransformConstant(std::int32_t dc) {
  const std::int32_t row = (2896 * dc + 256) >> 9;  // the first pass over the first row; other rows give 0
  return (2896 * row + 65536) >> 17;
}

// Fills table with every reference routine, then the SIMD versions cpuFlags (common/cpu.h bits) allow.
void FillDspTable(DspTable& table, std::uint32_t cpuFlags);

// Reference routines (block/*_ref.cpp).
void TransformPutRef(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void TransformAddRef(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void ConstantPutRef(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride);
void ConstantAddRef(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride);
void InverseTransformRef(const std::int16_t* coefficients, std::int32_t* samples);  // 64 results, raster order
void CopyRowsRef(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows);
template <int N, int Mode>
void PredictRef(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                std::ptrdiff_t sourceStride);

}  // namespace h263
