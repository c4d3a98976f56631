#include "vp6/block/reconstruct.h"

#include "vp6/block/direct_prediction.h"
#include "vp6/block/prediction.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

namespace {

// Blocks first..end-1 from their predictions, 64 bytes apart from prediction.
void AddPredictions(Vp6DecoderState& state, const uint8_t* prediction, int32_t first, int32_t end) {
  for (int32_t b = first; b < end; ++b) {
    const BlockContext& block = state.blocks[b];
    state.dsp->predictionAdd(prediction + 64 * (b - first), block.residual, state.currentBuffer + block.blockOffset,
                             block.planeStride);
  }
}

// The four luma blocks through BuildLumaWindowPrediction when it applies.
bool ReconstructLumaFromWindow(Vp6DecoderState& state) {
  alignas(16) uint8_t prediction[256];
  if (!BuildLumaWindowPrediction(state, prediction)) return false;
  AddPredictions(state, prediction, 0, 4);
  return true;
}

// The two chroma blocks through BuildChromaWindowPredictions when it applies.
bool ReconstructChromaFromWindows(Vp6DecoderState& state) {
  alignas(16) uint8_t prediction[128];
  if (!BuildChromaWindowPredictions(state, prediction)) return false;
  AddPredictions(state, prediction, 4, 6);
  return true;
}

// The source of a block offset bytes after the one of source with the same vector.
PredictionSource Moved(const PredictionSource& source, int32_t offset) {
  return {source.at + offset, source.ix, source.iy, source.filtered};
}

// Block b through its prediction buffer (the loop-filtered window's path).
void ReconstructThroughBuffer(Vp6DecoderState& state, int32_t b, const PredictionSource& source) {
  BlockContext& block = state.blocks[b];
  BuildPredictionAt(state, block.prediction, b, state.blocks, source.at, source.ix, source.iy);
  state.dsp->predictionAdd(block.prediction, block.residual, state.currentBuffer + block.blockOffset,
                           block.planeStride);
}

// Blocks first..end-1 of a mode with a vector: straight into the frame when
// the prediction needs no loop-filtered window, else through the prediction
// buffer; the four luma blocks at once when they share the vector.
[[gnu::always_inline]] inline void ReconstructVectorBlocks(Vp6DecoderState& state, int32_t first, int32_t end) {
  const uint8_t* reference = ReferenceOfMode(state);
  const bool mayFilter = state.profile != 0 && state.interFilterBits != 0;
  int32_t b = first;
  if (first == 0 && end >= 4 && state.currentMode != InterFourVectors) {
    if (!mayFilter || !ReconstructLumaFromWindow(state)) {
      const PredictionSource source = SourceOf(state, state.blocks[0], reference);
      if (source.filtered) {
        // The four blocks' sources differ by their offsets only.
        for (int32_t q = 0; q < 4; ++q) {
          ReconstructThroughBuffer(state, q, Moved(source, state.blocks[q].blockOffset - state.blocks[0].blockOffset));
        }
      } else {
        ReconstructUnfilteredLuma(state, source.at);
      }
    }
    b = 4;
  }
  // The luma blocks one by one (four-vector mode, single blocks), then U and V
  // together when both are to be done (they share the vector).
  const int32_t lumaEnd = end == 6 && b <= 4 ? 4 : end;
  for (; b < lumaEnd; ++b) {
    const PredictionSource source = SourceOf(state, state.blocks[b], reference);
    if (source.filtered) {
      ReconstructThroughBuffer(state, b, source);
    } else {
      ReconstructUnfilteredBlock(state, b, source.at);
    }
  }
  if (lumaEnd == end || (mayFilter && ReconstructChromaFromWindows(state))) return;
  const PredictionSource source = SourceOf(state, state.blocks[4], reference);
  if (source.filtered) {
    ReconstructThroughBuffer(state, 4, source);
    ReconstructThroughBuffer(state, 5, Moved(source, state.blocks[5].blockOffset - state.blocks[4].blockOffset));
  } else {
    ReconstructUnfilteredChroma(state, source.at);
  }
}

// Blocks first..end-1, with the mode's choice made once for all of them.
[[gnu::always_inline]] inline void ReconstructBlocks(Vp6DecoderState& state, int32_t first, int32_t end) {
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
    case InterNearGolden: ReconstructVectorBlocks(state, first, end); return;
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
