// The frame driver and DC prediction.
#include "vp6/frame_driver.h"

#include <cassert>
#include <cstring>

#include "vp6/block/dequant.h"
#include "vp6/block/reconstruct.h"
#include "vp6/block/tokens.h"
#include "vp6/dsp_table.h"
#include "vp6/macroblock.h"
#include "vp6/models.h"
#include "vp6/tables/coefficient_tables.h"

namespace vp6 {

namespace {

void ResetEntry(DcContextEntry& entry) {
  entry.dcNonzero = 0;
  entry.reference = kNoReference;
  entry.dc = 0;
}

void SetUpFrameModels(Vp6DecoderState& state) {
  if (state.isInterFrame) {
    UpdateModeModels(state);
    UpdateVectorModels(state);
    state.previousMode = 0;
  } else {
    ResetKeyFrameModels(state);
    std::memset(state.modeMap, Intra, static_cast<std::size_t>(state.borderedCount));
    std::memset(state.vectorMap, 0, static_cast<std::size_t>(state.borderedCount) * 2 * sizeof(MotionVector));
  }
  UpdateCoefficientModels(state, state.isInterFrame != 0);
  for (int k = 0; k < 64; ++k)
    state.storagePositionTable[k] = static_cast<std::uint8_t>(state.dequant->storagePermutation[state.scanOrder[k]]);
  if (state.useHuffman) {
    BuildHuffmanTrees(state);
    std::memcpy(state.bandTable, kHuffmanBandTable, sizeof state.bandTable);
    state.skipDcCount[0] = state.skipDcCount[1] = 0;
    state.skipAcCount[0] = state.skipAcCount[1] = 0;
  } else {
    std::memcpy(state.bandTable, kBoolBandTable, sizeof state.bandTable);
    DeriveTokenTables(state);
  }
}

}  // namespace

void ResetDcContexts(Vp6DecoderState& state) {
  for (std::int32_t i = 0; i < state.blocksAcross + 8; ++i) ResetEntry(state.aboveLuma[i]);
  for (std::int32_t i = 0; i < state.blocksAcross / 2 + 8; ++i) {
    ResetEntry(state.aboveU[i]);
    ResetEntry(state.aboveV[i]);
  }
  for (auto& plane : state.previousDc)
    for (int kind = 0; kind < 3; ++kind) plane[kind] = 0;
  state.previousDc[1][0] = 128;
  state.previousDc[2][0] = 128;
}

namespace {

// The mean of a block's left and above DC, halved toward zero by the sign of
// their 16-bit sum.
std::int32_t MeanDc(std::int32_t left, std::int32_t above) {
  std::int32_t sum = left + above;
  if (static_cast<std::int16_t>(sum) < 0) sum += 1;
  return sum >> 1;
}

// The DC of a block from its prediction (into the block's coefficients).
std::int16_t AddPrediction(BlockContext& block, std::int32_t prediction) {
  const auto dc = static_cast<std::int16_t>(block.coefficients[0] + prediction);
  block.coefficients[0] = dc;
  return dc;
}

// A block's DC from its left and above neighbours where they have the
// reference kind ref, else from the last DC of that kind in the block's plane.
std::int16_t PredictFromNeighbours(BlockContext& block, std::int16_t ref) {
  const DcContextEntry& left = *block.left;
  const DcContextEntry& above = *block.above;
  const bool fromLeft = left.reference == ref;
  const bool fromAbove = above.reference == ref;
  const std::int32_t prediction = fromLeft && fromAbove ? MeanDc(left.dc, above.dc)
                                  : fromLeft            ? left.dc
                                  : fromAbove           ? above.dc
                                                        : block.previousDc[ref];
  return AddPrediction(block, prediction);
}

void SetEntry(DcContextEntry& entry, std::int16_t ref, std::int16_t dc) {
  entry.reference = ref;
  entry.dc = dc;
}

// PredictDc, inlined into the macroblock loop. The luma blocks share their
// inner neighbours: block 1 has block 0 on its left, block 2 has it above,
// block 3 has blocks 2 and 1; those predictions come from the DC just
// computed, never from the records.
[[gnu::always_inline]] inline void PredictMacroblockDc(Vp6DecoderState& state) {
  const std::int16_t ref = kReferenceKindOfMode[state.currentMode];
  BlockContext* blocks = state.blocks;
  assert(blocks[1].left == blocks[0].left && blocks[2].above == blocks[0].above);
  assert(blocks[3].left == blocks[2].left && blocks[3].above == blocks[1].above);
  const std::int16_t dc0 = PredictFromNeighbours(blocks[0], ref);
  const DcContextEntry& above1 = *blocks[1].above;
  const std::int16_t dc1 = AddPrediction(blocks[1], above1.reference == ref ? MeanDc(dc0, above1.dc) : dc0);
  const DcContextEntry& left2 = *blocks[2].left;
  const std::int16_t dc2 = AddPrediction(blocks[2], left2.reference == ref ? MeanDc(left2.dc, dc0) : dc0);
  const std::int16_t dc3 = AddPrediction(blocks[3], MeanDc(dc2, dc1));
  blocks[0].previousDc[ref] = dc3;
  SetEntry(*blocks[0].left, ref, dc1);
  SetEntry(*blocks[2].left, ref, dc3);
  SetEntry(*blocks[0].above, ref, dc2);
  SetEntry(*blocks[1].above, ref, dc3);
  for (int b = 4; b < 6; ++b) {
    BlockContext& block = blocks[b];
    const std::int16_t dc = PredictFromNeighbours(block, ref);
    block.previousDc[ref] = dc;
    SetEntry(*block.left, ref, dc);
    SetEntry(*block.above, ref, dc);
  }
}

}  // namespace

void PredictDc(Vp6DecoderState& state) { PredictMacroblockDc(state); }

void PointBlockContextsAtRow(Vp6DecoderState& state, std::int32_t r) {
  for (DcContextEntry& entry : state.leftDc) ResetEntry(entry);
  BlockContext* blocks = state.blocks;
  blocks[0].above = blocks[2].above = state.aboveLuma + 6;
  blocks[1].above = blocks[3].above = state.aboveLuma + 7;
  blocks[4].above = state.aboveU + 3;
  blocks[5].above = state.aboveV + 3;
  const std::int32_t luma = 16 * (r * state.lumaStride + 3);
  blocks[0].blockOffset = luma;
  blocks[1].blockOffset = luma + 8;
  blocks[2].blockOffset = luma + 8 * state.lumaStride;
  blocks[3].blockOffset = luma + 8 * state.lumaStride + 8;
  blocks[4].blockOffset = state.lumaRegion + 8 * r * state.chromaStride + 24;
  blocks[5].blockOffset = state.vRegionOffset + 8 * r * state.chromaStride + 24;
}

void AdvanceBlockContexts(Vp6DecoderState& state) {
  for (int b = 0; b < 4; ++b) {
    state.blocks[b].above += 2;
    state.blocks[b].blockOffset += 16;
  }
  for (int b = 4; b < 6; ++b) {
    state.blocks[b].above += 1;
    state.blocks[b].blockOffset += 8;
  }
}

namespace {

// The macroblock loop with the boolean decoders in window form throughout:
// `modes` is the first partition's, `tokens` the coefficients' (the same
// window when the frame has no separate partition, unused with Huffman tokens).
void DecodeMacroblocks(Vp6DecoderState& state, BoolWindow& modes, BoolWindow& tokens) {
  const int reconstructed = state.lumaOnly ? 4 : 6;
  const DspTable& dsp = *state.dsp;

  for (std::int32_t r = 3; r <= state.borderedRows - 4; ++r) {
    PointBlockContextsAtRow(state, r);
    for (std::int32_t c = 3; c <= state.borderedColumns - 4; ++c) {
      state.currentMode = Intra;
      if (state.isInterFrame && !DecodeMacroblockHeader(state, modes, r, c)) {
        state.frameCutShort = 1;
        return;
      }
      if (state.useHuffman)
        DecodeMacroblockTokensHuffman(state);
      else
        DecodeMacroblockTokensBool(state, tokens);
      PredictMacroblockDc(state);
      BlockContext* blocks = state.blocks;
      for (int b = 0; b < reconstructed; ++b) {
        BlockContext& block = blocks[b];
        assert(block.transformSelector >= 0 && block.transformSelector < kTransformSelectorCount);
        dsp.inverseTransform[block.transformSelector](block.coefficients, block.dequantFactors, block.residual);
      }
      // The alpha decoder reads chroma tokens but never transforms them: clear them for the next block.
      for (int b = reconstructed; b < 6; ++b) std::memset(blocks[b].coefficients, 0, 128);
      ReconstructMacroblock(state, reconstructed);
      AdvanceBlockContexts(state);
    }
  }
}

}  // namespace

void DecodeFrameData(Vp6DecoderState& state) {
  state.frameCutShort = 0;
  SetUpFrameModels(state);
  ResetDcContexts(state);

  BoolWindow modes = LoadBoolWindow(state.boolDecoder);
  if (!state.useHuffman && (state.separatedCoefficients == 1 || state.profile == 0)) {
    BoolWindow coefficients = LoadBoolWindow(state.coefficientDecoder);
    DecodeMacroblocks(state, modes, coefficients);
    StoreBoolWindow(coefficients, state.coefficientDecoder);
  } else {
    DecodeMacroblocks(state, modes, modes);
  }
  StoreBoolWindow(modes, state.boolDecoder);
}

}  // namespace vp6
