// The decoder's routine table.
//
// Every per-block routine of the decoder (inverse transforms, block stores,
// prediction filters, the prediction loop filter and the post-processing
// filters) is reached through one DspTable. Filling runs in levels: first
// every plain reference routine (block/, postproc/), then the SIMD versions
// (x86/) of each CPU level the flags allow, each over the previous ones. A
// decoder instance holds a pointer to the table of the CPU flags it was
// created with.
//
// Alignment contract of the 16-bit-lane routines: coefficient, residual and
// prediction arrays and DequantFactors start on 16-byte boundaries; frame
// strides are multiples of 16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp6 {

struct DequantFactors;

inline constexpr int kTransformSelectorCount = 65;  // transformSelector 0..64

// --- Routine types ----------------------------------------------------------

// Inverse transform: coefficients (64 x int16, zigzag order) times factors,
// two-pass 8x8 inverse DCT into residual (64 x int16, raster order). Clears
// every coefficient it reads.
using InverseTransformFn = void (*)(int16_t* coefficients, const DequantFactors* factors, int16_t* residual);
// pixel = clamp(reference + residual), 8 rows of 8; destination and reference share the stride.
using CopyAddFn = void (*)(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);
// pixel = clamp(prediction + residual); prediction is 8 rows of 8 contiguous bytes.
using PredictionAddFn = void (*)(const uint8_t* prediction, const int16_t* residual, uint8_t* destination,
                                 int32_t stride);
// pixel = clamp(residual, -128, 127) + 128, 8 rows of 8.
using IntraStoreFn = void (*)(uint8_t* destination, const int16_t* residual, int32_t stride);

// 8x8 prediction from source and its neighbour (source + d, d = +-1, +-stride
// or +-stride +-1) at fractions fx, fy in eighths (0..7); fourTap != 0 picks
// the four-tap filter of filterSet 0..16, else bilinear.
using PredictionFilterFn = void (*)(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction,
                                    int32_t stride, int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet);
// The loop-filtered prediction window: 12 rows of 12 bytes from source into
// window (row stride 16, bytes 12..15 of each row cleared), then the loop
// filter for quantiser 0..63 across the vertical edge before window column
// edgeColumn and the horizontal edge before window row edgeRow (3..9 each, 0:
// that edge is not filtered), vertical first. May read 16 bytes per source row.
using PredictionWindowFn = void (*)(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                    int32_t edgeRow, uint8_t* window);
// The 8x8 block at row 2, column 2 of that window (a whole-pixel vector's
// prediction) into prediction (8 contiguous rows of 8); edges as above.
using PredictionWindowBlockFn = void (*)(const uint8_t* source, int32_t sourceStride, int32_t quantiser,
                                         int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction);
// The windows (PredictionWindowFn) of two blocks with one vector and one
// stride (a macroblock's two chroma blocks): first's into window, second's 12
// rows (192 bytes) on; edges as above.
using PredictionWindowPairFn = void (*)(const uint8_t* first, const uint8_t* second, int32_t sourceStride,
                                        int32_t quantiser, int32_t edgeColumn, int32_t edgeRow, uint8_t* window);
// Their whole-pixel blocks (PredictionWindowBlockFn): first's into
// prediction, second's 64 bytes on.
using PredictionWindowBlockPairFn = void (*)(const uint8_t* first, const uint8_t* second, int32_t sourceStride,
                                             int32_t quantiser, int32_t edgeColumn, int32_t edgeRow,
                                             uint8_t* prediction);
// The four whole-pixel luma blocks of a macroblock that share one vector:
// block k (0..3, raster order) equal to the PredictionWindowBlockFn result
// from source + 8 (k % 2) + 8 (k / 2) sourceStride, into prediction + 64 k.
// Reads no more than those four calls may (20 rows of 24 bytes from source).
using PredictionWindowMacroblockFn = void (*)(const uint8_t* source, int32_t sourceStride, int32_t quantiser,
                                              int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction);
// Variance of the 16 pixels at even rows and columns of an 8x8 block:
// (16 Q - S^2) >> 8 of their sum S and sum of squares Q, in unsigned 32-bit
// arithmetic (the four-tap filter's activity test).
using BlockVarianceFn = uint32_t (*)(const uint8_t* pixels, int32_t stride);
// 8 rows of 8 bytes from source into prediction (8 contiguous rows of 8).
using CopyBlock8PredictionFn = void (*)(const uint8_t* source, int32_t sourceStride, uint8_t* prediction);

// The macroblock-wide routines take the residuals of the four luma blocks of
// a 16x16 area (top-left, top-right, bottom-left, bottom-right) as residual
// + q * kResidualBlockSpacing, q = 0..3 (each 64 x int16, raster order).
inline constexpr int kResidualBlockSpacing = 320;
// Offset of quadrant q's first pixel from the area's.
inline constexpr std::ptrdiff_t QuadrantOffset(int q, int32_t stride) {
  return (q >> 1) * 8 * static_cast<std::ptrdiff_t>(stride) + (q & 1) * 8;
}
// The prediction a PredictionFilterFn makes of source and neighbour, plus
// residual (64 x int16, raster order), clamped, straight into destination; one
// stride for source and destination.
using PredictionFilterAddFn = void (*)(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                       int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                       uint8_t* destination);
// The same over a 16x16 area: equal to the 8x8 routine on each quadrant with
// its own residual (source, neighbour and destination moved by the quadrant).
using PredictionFilterAdd16Fn = PredictionFilterAddFn;
// The 8x8 routine on two blocks distance apart that share the filter
// (U and V): at source, neighbour and destination with residual, and at each
// + distance with residual + kResidualBlockSpacing.
using PredictionFilterAddPairFn = void (*)(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                           int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                           uint8_t* destination, int32_t distance);
// pixel = clamp(reference + residual) over a 16x16 area, the four residuals
// as above; destination and reference share the stride.
using CopyAdd16Fn = CopyAddFn;

// --- Post-processing routine types -------------------------------------------

// Fills the bounded-correction table for limit >= 0: boundTable has 512
// entries and is used through entry 256 (indices -256..255).
using BuildBoundTableFn = void (*)(int32_t* boundTable, int32_t limit);
// One plane as seen by the edge filters of post-processing: the four-pixel
// deblocking of level 1 (which reads neither threshold nor activity) and the
// ten-pixel edge filter of levels 2-4.
struct EdgeFilterPlaneDesc {
  const uint8_t* source;  // decoded plane, first picture pixel
  int32_t sourceStride;
  uint8_t* target;  // post-processed plane, first picture pixel
  int32_t targetStride;
  int32_t blockColumns;  // plane width / 8
  int32_t blockRows;     // plane height / 8
  int32_t threshold;     // edge threshold t(q)
  const int32_t* bound;  // entry 256 of the bound table for L(q)
  int32_t boundLimit;    // L(q) itself, for routines that compute the correction directly
  int32_t* activity;     // this plane's activity entries, blockColumns x blockRows
};
// Block row d (0..blockRows - 1) of the four-pixel deblocking: copies rows
// 8d..8d+7 from source to target, then filters them as if edge by edge from
// left to right: the vertical edge at x = 8k (k >= 1) before the horizontal
// edge at y = 8d (d >= 1) of block k.
using DeblockRow4Fn = void (*)(const EdgeFilterPlaneDesc* plane, int32_t blockRow);
// One step (block row d = 0..blockRows - 1) of the ten-pixel edge filter:
// horizontal edges of block row d, then vertical edges of block row d - 1,
// and the last-row work when d = blockRows - 1. A version may leave the
// vertical edges of up to three block rows to later steps (they touch no pixel
// those steps write): after step d the block rows before d - 3 are final, and
// the whole plane after the last step.
using EdgeFilterStepFn = void (*)(const EdgeFilterPlaneDesc* plane, int32_t step);
// What the deringing does to one 8x8 block: nothing, one mild pass, one strong
// pass or three strong passes.
inline constexpr uint8_t kDeringNone = 0;
inline constexpr uint8_t kDeringMild = 1;
inline constexpr uint8_t kDeringStrong = 2;
inline constexpr uint8_t kDeringStrongThrice = 3;
// Derings blocks 0..blocks - 1 of a block row (block k at row + 8k) one after
// the other, block k as choices[k] (kDering...) says, with dering strength g(q)
// (0..158) and edge weight c(q) (-32..0). Each pass reads the block and its
// one-pixel ring as they are before it. A version may read (not write) up to
// eight bytes left and eight right of each block row, ring included.
using DeringRowFn = void (*)(uint8_t* row, int32_t stride, const uint8_t* choices, int32_t blocks, int32_t strength,
                             int32_t edgeWeight);

// --- The table ----------------------------------------------------------------

struct DspTable {
  PredictionFilterFn predictionFilter;
  PredictionWindowFn predictionWindow;
  PredictionWindowBlockFn predictionWindowBlock;
  PredictionWindowMacroblockFn predictionWindowMacroblock;
  PredictionWindowPairFn predictionWindowPair;
  PredictionWindowBlockPairFn predictionWindowBlockPair;
  BlockVarianceFn blockVariance;
  CopyBlock8PredictionFn copyBlock8Prediction;
  PredictionFilterAddFn predictionFilterAdd;
  PredictionFilterAdd16Fn predictionFilterAdd16;
  PredictionFilterAddPairFn predictionFilterAddPair;
  InverseTransformFn inverseTransform[kTransformSelectorCount];
  CopyAddFn copyAdd;
  CopyAdd16Fn copyAdd16;
  PredictionAddFn predictionAdd;
  IntraStoreFn intraStore;
  BuildBoundTableFn buildBoundTable;
  DeblockRow4Fn deblockRow4;
  EdgeFilterStepFn edgeFilterStep;
  DeringRowFn deringRow;
};

// Sets the four inverse-transform variants over the selectors they serve.
void SetTransformVariants(DspTable& table, InverseTransformFn dcOnly, InverseTransformFn three, InverseTransformFn ten,
                          InverseTransformFn full);

// Fills table with the reference routines, then with those of every level
// cpuFlags (common/cpu.h) allows. Pure: touches nothing but table.
void FillDspTable(DspTable& table, std::uint32_t cpuFlags);

// The shared table for cpuFlags, filled on first use (thread-safe) and kept
// for the life of the process; flags of levels without routines of their own
// give the table of the highest level below them.
const DspTable* DspTableFor(std::uint32_t cpuFlags);

}  // namespace vp6
