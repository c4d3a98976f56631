#pragma once
// The x86 routines of the VP6 routine table and the fill that installs them
// over the reference routines, level by level. Each routine gives results
// identical to its reference (the routine checker compares them).
#include <cstdint>

#include "vp6/dsp_table.h"

namespace vp6 {

// Installs the routines of every x86 level cpuFlags (common/cpu.h) allows,
// lowest level first, over the entries already in table.
void FillDspTableX86(DspTable& table, std::uint32_t cpuFlags);

// --- SSE2 ---------------------------------------------------------------------

void IntraStoreSse2(uint8_t* destination, const int16_t* residual, int32_t stride);
void CopyAddSse2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);
void PredictionAddSse2(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride);
void CopyAdd16Sse2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);

void InverseTransformDcSse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
// The three- and ten-coefficient variants compute in 16-bit lanes and leave
// the rare block whose values could leave that range to the reference routine.
void InverseTransform3Sse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransform10Sse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransformFullSse2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);

void PredictionFilterSse2(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                          int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet);
void PredictionFilterAddSse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                             int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
void PredictionFilterAdd16Sse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
void PredictionFilterAddPairSse2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination, int32_t distance);
void CopyBlock8PredictionSse2(const uint8_t* source, int32_t sourceStride, uint8_t* prediction);
uint32_t BlockVarianceSse2(const uint8_t* pixels, int32_t stride);

void PredictionWindowSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window);
void PredictionWindowBlockSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                               int32_t edgeRow, uint8_t* prediction);
// The four blocks one by one.
void PredictionWindowMacroblockSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                    int32_t edgeRow, uint8_t* prediction);
// The two blocks one after the other.
void PredictionWindowPairSse2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                              int32_t edgeColumn, int32_t edgeRow, uint8_t* window);
void PredictionWindowBlockPairSse2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                   int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction);

void DeblockRow4Sse2(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow);
void EdgeFilterStepSse2(const EdgeFilterPlaneDesc* plane, std::int32_t step);
void DeringRowSse2(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                   std::int32_t strength, std::int32_t edgeWeight);

// --- AVX2 ---------------------------------------------------------------------

void InverseTransformDcAvx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransform3Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransform10Avx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
void InverseTransformFullAvx2(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);

void PredictionWindowAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window);
void PredictionWindowBlockAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                               int32_t edgeRow, uint8_t* prediction);
void PredictionWindowMacroblockAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                    int32_t edgeRow, uint8_t* prediction);
void PredictionWindowPairAvx2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                              int32_t edgeColumn, int32_t edgeRow, uint8_t* window);
void PredictionWindowBlockPairAvx2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                   int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction);

void IntraStoreAvx2(uint8_t* destination, const int16_t* residual, int32_t stride);
void CopyAddAvx2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);
void PredictionAddAvx2(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride);
void CopyAdd16Avx2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);

void PredictionFilterAvx2(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                          int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet);
void PredictionFilterAddAvx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                             int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
// One 16-pixel row per register of 16-bit lanes.
void PredictionFilterAdd16Avx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
// Two blocks per register row: each 128-bit half filters one of them.
void PredictionFilterAddPairAvx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination, int32_t distance);

void DeblockRow4Avx2(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow);
void EdgeFilterStepAvx2(const EdgeFilterPlaneDesc* plane, std::int32_t step);
void DeringRowAvx2(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                   std::int32_t strength, std::int32_t edgeWeight);

// --- AVX-512 ------------------------------------------------------------------

void InverseTransformFullAvx512(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);

// Leaves the vertical edges of up to three block rows to later steps.
void EdgeFilterStepAvx512(const EdgeFilterPlaneDesc* plane, std::int32_t step);
// Four eight-pixel rows per register of 16-bit lanes.
void PredictionFilterAvx512(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                            int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet);
void PredictionFilterAddAvx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
// Two sixteen-pixel rows per register of 16-bit lanes.
void PredictionFilterAdd16Avx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination);
// Two rows of both blocks per register.
void PredictionFilterAddPairAvx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                   int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                   uint8_t* destination, int32_t distance);
// Four blocks at a time, one per 128-bit lane, each lane taking a quarter of the chosen blocks.
void DeringRowAvx512(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                     std::int32_t strength, std::int32_t edgeWeight);

}  // namespace vp6
