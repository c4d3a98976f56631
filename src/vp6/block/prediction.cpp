#include "vp6/block/prediction.h"

#include "vp6/block/dequant.h"
#include "vp6/block/four_tap_choice.h"
#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_source.h"
#include "vp6/block/prediction_window.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

namespace {

// The sub-pixel filter at the vector of block blockIndex over source (the
// block's reference or its loop-filtered window).
void FilterPrediction(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex, const BlockContext& block,
                      const uint8_t* source, int32_t stride) {
  const bool luma = blockIndex < 4;
  const FilterStep step = FilterStepOf(block, stride, luma);
  const bool fourTap = luma && UseFourTap(state, block.vectorX, block.vectorY, source, stride);
  state.dsp->predictionFilter(source, source + step.neighbour, prediction, stride, step.fx, step.fy, fourTap ? 1 : 0,
                              FilterSetOf(state));
}

// The prediction of a vector with a fraction in at least one direction: from
// the reference at `at` (the block moved by the vector's integer part), or
// from the loop-filtered window around it, through the sub-pixel filter.
[[gnu::noinline]] void BuildFilteredPrediction(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex,
                                               const BlockContext& block, const uint8_t* at, bool filtered,
                                               int32_t edgeColumn, int32_t edgeRow) {
  const uint8_t* source = at;
  int32_t stride = block.planeStride;
  if (filtered) {
    uint8_t* window = block.predictionScratch;
    state.dsp->predictionWindow(at - 2 * block.planeStride - 2, block.planeStride, state.dequant->quantiser, edgeColumn,
                                edgeRow, window);
    source = window + 2 * kWindowStride + 2;
    stride = kWindowStride;
  }
  FilterPrediction(state, prediction, blockIndex, block, source, stride);
}

}  // namespace

void BuildPrediction(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex, BlockContext* blocks) {
  const PredictionSource source = SourceOf(state, blocks[blockIndex], ReferenceOfMode(state));
  BuildPredictionAt(state, prediction, blockIndex, blocks, source.at, source.ix, source.iy);
}

void BuildPredictionAt(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex, BlockContext* blocks,
                       const uint8_t* at, int32_t ix, int32_t iy) {
  const BlockContext& block = blocks[blockIndex];
  const int32_t edgeColumn = PredictionWindowEdge(ix);
  const int32_t edgeRow = PredictionWindowEdge(iy);
  // Deblocked across the reference frame's 8-pixel grid lines inside the
  // window; without a line in either direction the window is the reference.
  const bool filtered = state.profile != 0 && state.interFilterBits != 0 && (edgeColumn | edgeRow) != 0;
  if (HasFraction(block)) {
    BuildFilteredPrediction(state, prediction, blockIndex, block, at, filtered, edgeColumn, edgeRow);
  } else if (filtered) {
    state.dsp->predictionWindowBlock(at - 2 * block.planeStride - 2, block.planeStride, state.dequant->quantiser,
                                     edgeColumn, edgeRow, prediction);
  } else {
    state.dsp->copyBlock8Prediction(at, block.planeStride, prediction);
  }
}

namespace {

// Where a block's loop-filtered window starts in its reference, and its
// edges: both 0 when the block's prediction takes no window.
struct WindowSource {
  const uint8_t* origin;
  int32_t edgeColumn;
  int32_t edgeRow;
};

[[gnu::always_inline]] inline WindowSource WindowSourceOf(const Vp6DecoderState& state, const BlockContext& block) {
  const PredictionSource source = SourceOf(state, block, ReferenceOfMode(state));
  if (!source.filtered) return {nullptr, 0, 0};
  return {source.at - 2 * block.planeStride - 2, PredictionWindowEdge(source.ix), PredictionWindowEdge(source.iy)};
}

constexpr int32_t kWindowBytes = kWindowSize * kWindowStride;
constexpr int32_t kWindowBlockOrigin = 2 * kWindowStride + 2;  // the block's first pixel in its window

}  // namespace

namespace {

// The four luma blocks' sub-pixel predictions from their windows, built two
// at a time (each pair's blocks eight pixels apart).
[[gnu::noinline]] void BuildLumaFromWindows(Vp6DecoderState& state, const WindowSource& w, uint8_t* prediction) {
  alignas(16) uint8_t windows[4 * kWindowBytes];
  const int32_t stride = state.blocks[0].planeStride;
  for (int32_t half = 0; half < 2; ++half) {
    const uint8_t* left = w.origin + 8 * half * stride;
    state.dsp->predictionWindowPair(left, left + 8, stride, state.dequant->quantiser, w.edgeColumn, w.edgeRow,
                                    windows + 2 * half * kWindowBytes);
  }
  for (int32_t k = 0; k < 4; ++k) {
    FilterPrediction(state, prediction + 64 * k, k, state.blocks[k], windows + k * kWindowBytes + kWindowBlockOrigin,
                     kWindowStride);
  }
}

}  // namespace

bool BuildChromaWindowPredictions(Vp6DecoderState& state, uint8_t* prediction) {
  const BlockContext& u = state.blocks[4];
  const WindowSource w = WindowSourceOf(state, u);
  if ((w.edgeColumn | w.edgeRow) == 0) return false;
  const uint8_t* v = w.origin + (state.blocks[5].blockOffset - u.blockOffset);
  const DspTable& dsp = *state.dsp;
  const int32_t quantiser = state.dequant->quantiser;
  if (!HasFraction(u)) {
    dsp.predictionWindowBlockPair(w.origin, v, u.planeStride, quantiser, w.edgeColumn, w.edgeRow, prediction);
    return true;
  }
  // As FilterPrediction does it for a chroma block (bilinear), with what both blocks share taken once.
  alignas(16) uint8_t windows[2 * kWindowBytes];
  dsp.predictionWindowPair(w.origin, v, u.planeStride, quantiser, w.edgeColumn, w.edgeRow, windows);
  const FilterStep step = FilterStepOf(u, kWindowStride, false);
  const int32_t filterSet = FilterSetOf(state);
  for (int32_t k = 0; k < 2; ++k) {
    const uint8_t* source = windows + k * kWindowBytes + kWindowBlockOrigin;
    dsp.predictionFilter(source, source + step.neighbour, prediction + 64 * k, kWindowStride, step.fx, step.fy, 0,
                         filterSet);
  }
  return true;
}

bool BuildLumaWindowPrediction(Vp6DecoderState& state, uint8_t* prediction) {
  if (state.currentMode == InterFourVectors) return false;
  const BlockContext& block = state.blocks[0];
  const WindowSource w = WindowSourceOf(state, block);
  if ((w.edgeColumn | w.edgeRow) == 0) return false;
  if (HasFraction(block)) {
    BuildLumaFromWindows(state, w, prediction);
  } else {
    state.dsp->predictionWindowMacroblock(w.origin, block.planeStride, state.dequant->quantiser, w.edgeColumn,
                                          w.edgeRow, prediction);
  }
  return true;
}

}  // namespace vp6
