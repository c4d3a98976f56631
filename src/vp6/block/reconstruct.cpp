#include "vp6/block/reconstruct.h"

#include "vp6/block/prediction.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

namespace {

// The four luma blocks through BuildLumaWindowPrediction when it applies.
bool ReconstructLumaFromWindow(Vp6DecoderState& state) {
  alignas(16) uint8_t prediction[256];
  if (!BuildLumaWindowPrediction(state, prediction)) return false;
  for (int32_t b = 0; b < 4; ++b) {
    const BlockContext& block = state.blocks[b];
    state.dsp->predictionAdd(prediction + 64 * b, block.residual, state.currentBuffer + block.blockOffset,
                             block.planeStride);
  }
  return true;
}

// The two chroma blocks through BuildChromaWindowPredictions when it applies.
bool ReconstructChromaFromWindows(Vp6DecoderState& state) {
  alignas(16) uint8_t prediction[128];
  if (!BuildChromaWindowPredictions(state, prediction)) return false;
  for (int32_t b = 4; b < 6; ++b) {
    const BlockContext& block = state.blocks[b];
    state.dsp->predictionAdd(prediction + 64 * (b - 4), block.residual, state.currentBuffer + block.blockOffset,
                             block.planeStride);
  }
  return true;
}

// Blocks first..end-1, with the mode's choice made once for all of them.
inline void ReconstructBlocks(Vp6DecoderState& state, int32_t first, int32_t end) {
  BlockContext* blocks = state.blocks;
  const DspTable& dsp = *state.dsp;
  uint8_t* current = state.currentBuffer;
  switch (state.currentMode) {
    case InterZeroPrevious:
    case InterZeroGolden: {
      const uint8_t* reference = state.currentMode == InterZeroGolden ? state.goldenBuffer : state.previousBuffer;
      for (int32_t b = first; b < end; ++b) {
        const BlockContext& block = blocks[b];
        dsp.copyAdd(current + block.blockOffset, reference + block.blockOffset, block.residual, block.planeStride);
      }
      return;
    }
    case InterDeltaPrevious:
    case InterNearestPrevious:
    case InterNearPrevious:
    case InterDeltaGolden:
    case InterFourVectors:
    case InterNearestGolden:
    case InterNearGolden:
      if (state.profile != 0 && state.interFilterBits != 0) {  // the frame's predictions may take windows
        if (first == 0 && end >= 4 && ReconstructLumaFromWindow(state)) first = 4;
        if (first <= 4 && end == 6 && ReconstructChromaFromWindows(state)) end = 4;
      }
      for (int32_t b = first; b < end; ++b) {
        BlockContext& block = blocks[b];
        BuildPrediction(state, block.prediction, b, blocks);
        dsp.predictionAdd(block.prediction, block.residual, current + block.blockOffset, block.planeStride);
      }
      return;
    default:  // Intra, and any value outside the mode range
      for (int32_t b = first; b < end; ++b) {
        const BlockContext& block = blocks[b];
        dsp.intraStore(current + block.blockOffset, block.residual, block.planeStride);
      }
      return;
  }
}

}  // namespace

void ReconstructBlock(Vp6DecoderState& state, int32_t blockIndex) {
  ReconstructBlocks(state, blockIndex, blockIndex + 1);
}

void ReconstructMacroblock(Vp6DecoderState& state, int32_t blockCount) { ReconstructBlocks(state, 0, blockCount); }

}  // namespace vp6
