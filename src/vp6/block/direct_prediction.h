// Reconstruction of vector-mode blocks whose prediction needs no loop-filtered
// window: the reference block, filtered when the vector has a fraction, plus
// the residual, straight into the current frame (no prediction buffer).
// Inlined into the macroblock reconstruction, which calls them for almost
// every inter macroblock: the calls cost more than the work around the routines.
#pragma once

#include <cstdint>

#include "vp6/block/four_tap_choice.h"
#include "vp6/block/prediction_source.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

static_assert(kBlockBufferBytes == 2 * kResidualBlockSpacing,
              "the macroblock-wide routines find the four luma residuals one block buffer apart");

// Block blockIndex (0..5) of the current macroblock, whose mode carries a
// vector and whose prediction is not filtered, from at (SourceOf) into the
// current frame.
[[gnu::always_inline]] inline void ReconstructUnfilteredBlock(Vp6DecoderState& state, int32_t blockIndex,
                                                              const uint8_t* at) {
  const BlockContext& block = state.blocks[blockIndex];
  const DspTable& dsp = *state.dsp;
  uint8_t* destination = state.currentBuffer + block.blockOffset;
  if (!HasFraction(block)) {
    dsp.copyAdd(destination, at, block.residual, block.planeStride);
    return;
  }
  const bool luma = blockIndex < 4;
  const FilterStep step = FilterStepOf(block, block.planeStride, luma);
  const bool fourTap = luma && UseFourTap(state, block.vectorX, block.vectorY, at, block.planeStride);
  dsp.predictionFilterAdd(at, at + step.neighbour, block.planeStride, step.fx, step.fy, fourTap ? 1 : 0,
                          FilterSetOf(state), block.residual, destination);
}

// The four luma blocks of a macroblock whose mode carries one vector for all
// of them and whose prediction is not filtered, from block 0's at, as one
// 16x16 area (per quadrant where the adaptive four-tap choice differs).
[[gnu::always_inline]] inline void ReconstructUnfilteredLuma(Vp6DecoderState& state, const uint8_t* at) {
  const BlockContext* blocks = state.blocks;
  const BlockContext& block = blocks[0];
  const DspTable& dsp = *state.dsp;
  const int32_t stride = block.planeStride;
  uint8_t* destination = state.currentBuffer + block.blockOffset;
  if (!HasFraction(block)) {
    dsp.copyAdd16(destination, at, block.residual, stride);
    return;
  }
  const FilterStep step = FilterStepOf(block, stride, true);
  const int32_t filterSet = FilterSetOf(state);
  // The blocks share the vector: only their variances can tell them apart.
  const FourTapChoice choice = FourTapChoiceOf(state, block.vectorX, block.vectorY);
  bool fourTap[4];
  for (int q = 0; q < 4; ++q) {
    fourTap[q] = choice == FourTapChoice::ByVariance ? FourTapByVariance(state, at + QuadrantOffset(q, stride), stride)
                                                     : choice == FourTapChoice::FourTap;
  }
  if (fourTap[0] == fourTap[1] && fourTap[0] == fourTap[2] && fourTap[0] == fourTap[3]) {
    dsp.predictionFilterAdd16(at, at + step.neighbour, stride, step.fx, step.fy, fourTap[0] ? 1 : 0, filterSet,
                              block.residual, destination);
    return;
  }
  for (int q = 0; q < 4; ++q) {
    const uint8_t* quadrant = at + QuadrantOffset(q, stride);
    dsp.predictionFilterAdd(quadrant, quadrant + step.neighbour, stride, step.fx, step.fy, fourTap[q] ? 1 : 0,
                            filterSet, blocks[q].residual, destination + QuadrantOffset(q, stride));
  }
}

// The two chroma blocks (which always share their vector), unfiltered, from
// block 4's at, in one routine.
[[gnu::always_inline]] inline void ReconstructUnfilteredChroma(Vp6DecoderState& state, const uint8_t* at) {
  const BlockContext& block = state.blocks[4];
  const int32_t distance = state.blocks[5].blockOffset - block.blockOffset;
  const DspTable& dsp = *state.dsp;
  uint8_t* destination = state.currentBuffer + block.blockOffset;
  if (!HasFraction(block)) {
    dsp.copyAdd(destination, at, block.residual, block.planeStride);
    dsp.copyAdd(destination + distance, at + distance, state.blocks[5].residual, block.planeStride);
    return;
  }
  const FilterStep step = FilterStepOf(block, block.planeStride, false);
  dsp.predictionFilterAddPair(at, at + step.neighbour, block.planeStride, step.fx, step.fy, 0, FilterSetOf(state),
                              block.residual, destination, distance);
}

}  // namespace vp6
