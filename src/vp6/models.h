#pragma once
// Probability models: per-frame updates from the first boolean decoder, the
// scan order and its companions, mode probabilities and Huffman trees.
#include <cstdint>

#include "vp6/decoder_state.h"

namespace vp6 {

// 2v, or 1 when v is 0: a sent probability is never 0.
inline std::uint8_t ProbabilityFromSeven(std::uint32_t v) { return static_cast<std::uint8_t>(v == 0 ? 1 : 2 * v); }

void ResetKeyFrameModels(Vp6DecoderState& state);
void UpdateCoefficientModels(Vp6DecoderState& state, bool isInterFrame);
void RebuildScan(Vp6DecoderState& state);
void UpdateModeModels(Vp6DecoderState& state);
void DeriveModeProbabilities(Vp6DecoderState& state);
void UpdateVectorModels(Vp6DecoderState& state);
void BuildHuffmanTrees(Vp6DecoderState& state);

// One mode-weight delta (0, +-4, +-8, +-4v, +-12 .. +-24).
int ModeDelta(BoolDecoder& decoder);

// Leaf weights of a coefficient tree (12 leaves) and of a run tree (9 leaves).
void CoefficientLeafWeights(const std::uint8_t probs[11], std::uint32_t weights[12]);
void RunLeafWeights(const std::uint8_t probs[14], std::uint32_t weights[9]);
// Builds the 2 * (n - 1) entries of a Huffman tree from n leaf weights (n <= 12).
void BuildHuffmanTree(const std::uint32_t* weights, int n, HuffmanTreeEntry* tree);

}  // namespace vp6
