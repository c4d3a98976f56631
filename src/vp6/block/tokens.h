#pragma once
// Coefficient tokens of the six blocks of a macroblock, from the boolean or
// the Huffman coefficient reader, into the block contexts.
#include <cstdint>

#include "vp6/decoder_state.h"

namespace vp6 {

// The token reader's per-frame tables (dcTokenProbs, acBandOffset,
// selectorsCover), from the frame's probabilities, band table, scan and
// storage positions.
void DeriveTokenTables(Vp6DecoderState& state);

// Reads blocks 0..5 from `decoder` (the coefficient partition's decoder, or
// the first decoder when the frame has no separate partition), in window form
// or stored.
void DecodeMacroblockTokensBool(Vp6DecoderState& state, BoolWindow& decoder);
void DecodeMacroblockTokensBool(Vp6DecoderState& state, BoolDecoder& decoder);
// Reads blocks 0..5 from the state's HuffmanBitReader.
void DecodeMacroblockTokensHuffman(Vp6DecoderState& state);

// The selector a block's transform needs: `selector` as the end-position
// table gave it, unless its variant does not cover the highest coefficient
// position written (possible for streams of version 6 and below with a
// reordered scan); then the smallest variant that covers it.
inline std::int32_t CoveringSelector(std::int32_t selector, std::int32_t highestPosition) {
  const std::int32_t covered = selector <= 1 ? 0 : selector <= 3 ? 2 : selector <= 10 ? 9 : 63;
  if (highestPosition <= covered) return selector;
  return highestPosition <= 2 ? 2 : highestPosition <= 9 ? 4 : 11;
}

}  // namespace vp6
