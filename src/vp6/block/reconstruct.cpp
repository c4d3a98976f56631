#include "vp6/block/reconstruct.h"

#include "vp6/block/prediction.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

void ReconstructBlock(Vp6DecoderState& state, int32_t blockIndex) {
  BlockContext& block = state.blocks[blockIndex];
  const DspTable& dsp = *state.dsp;
  uint8_t* destination = state.currentBuffer + block.blockOffset;
  const int32_t stride = block.planeStride;
  switch (state.currentMode) {
    case InterZeroPrevious:
      dsp.copyAdd(destination, state.previousBuffer + block.blockOffset, block.residual, stride);
      return;
    case InterZeroGolden:
      dsp.copyAdd(destination, state.goldenBuffer + block.blockOffset, block.residual, stride);
      return;
    case InterDeltaPrevious:
    case InterNearestPrevious:
    case InterNearPrevious:
    case InterDeltaGolden:
    case InterFourVectors:
    case InterNearestGolden:
    case InterNearGolden:
      BuildPrediction(state, block.prediction, blockIndex, state.blocks);
      dsp.predictionAdd(block.prediction, block.residual, destination, stride);
      return;
    default:  // Intra, and any value outside the mode range
      dsp.intraStore(destination, block.residual, stride);
      return;
  }
}

}  // namespace vp6
