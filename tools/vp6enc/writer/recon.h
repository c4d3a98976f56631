// The writer's own reconstruction: inverse transforms by selector, the three
// block stores, motion-compensated prediction with its filters and the
// prediction loop filter. Plain scalar code written from the format's
// arithmetic, kept apart from the decoder's routines so that round trips
// cross-check them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp6writer {

// The inverse-transform variant that a selector 0..64 names.
enum class TransformVariant { DcOnly, Three, Ten, Full };
TransformVariant VariantForSelector(int selector);
// The smallest variant that reads every zigzag position up to `highest`.
TransformVariant VariantCovering(int highestZigzag);

// coefficients: 64 values in zigzag order (not cleared); factors: 64 dequantisation
// factors by zigzag position; residual: 64 values in raster order.
void InverseTransform(TransformVariant variant, const int16_t* coefficients, const int16_t* factors, int16_t* residual);

void IntraStore(uint8_t* dst, int stride, const int16_t* residual);
void CopyAdd(uint8_t* dst, const uint8_t* ref, int stride, const int16_t* residual);
void PredictionAdd(uint8_t* dst, int stride, const uint8_t* prediction, const int16_t* residual);

// Everything that steers prediction filtering for one frame.
struct FilterSettings {
  int profile = 0;
  int filterMode = 0;  // 0 bilinear, 1 four-tap, 2 adaptive
  int vectorLengthCode = 0;
  int varianceThreshold = 0;  // as the decoder stores it
  int filterSelection = 16;
  int interFilterBits = 0;  // 0 = prediction loop filter off
  int quantiser = 0;
};

// Builds the 8x8 prediction of one block: `ref` is the reference frame's buffer
// base, `blockOffset` the block's offset from it, (vx, vy) the block's vector
// (quarter-pel luma, eighth-pel chroma).
void BuildPrediction(const FilterSettings& settings, const uint8_t* refBase, int blockOffset, int stride, bool chroma,
                     int vx, int vy, uint8_t* prediction);

// The 16-sample variance measure of the adaptive filter choice.
uint32_t BlockVariance(const uint8_t* src, int stride);

// One prediction loop-filter edge over 12 lines; `edge` is the first pixel after
// the edge in the first line, `step` the distance across the edge (1 for a
// vertical edge) and `lineStep` the distance between lines.
void LoopFilterEdge(uint8_t* edge, int step, int lineStep, int limit);

}  // namespace vp6writer
