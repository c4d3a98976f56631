#pragma once
// SSE2 and AVX2 versions of the block routines (contracts in h263/block/dsp.h). The AVX2 level keeps
// the SSE2 routines where wider registers do not pay: the whole-pel copies and the two-sample
// averages are bound by their loads and stores.
#include <cstddef>
#include <cstdint>

namespace h263 {

void TransformPutSse2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void TransformAddSse2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void ConstantPutSse2(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride);
void ConstantAddSse2(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride);
void CopyRowsSse2(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows);
template <int N, int Mode>
void PredictSse2(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                 std::ptrdiff_t sourceStride);

void TransformPutAvx2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void TransformAddAvx2(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride);
void CopyRowsAvx2(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows);
template <int N>
void PredictDiagonalAvx2(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                         std::ptrdiff_t sourceStride);

}  // namespace h263
