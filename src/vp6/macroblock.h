#pragma once
// Macroblock modes and motion vectors of inter frames.
#include <cstdint>

#include "vp6/decoder_state.h"

namespace vp6 {

struct Candidates {
  MotionVector nearest;
  MotionVector nearVector;
  // Full words: the result comes back in two registers, not through byte
  // stores that a wider load would then stall on.
  std::uint32_t nearestIndex;   // 0..11, 12 when none was found
  std::uint32_t vectorContext;  // 0 both found, 2 only nearest, 1 none
};

// Searches the twelve neighbours of bordered position (row, column) for
// vectors of macroblocks with reference kind `kind` (1 or 2), in the order of
// the state's neighbour offsets: the first vector other than {0, 0} is the
// nearest, the first after it that differs from it the near one.
Candidates FindCandidates(const Vp6DecoderState& state, std::int32_t row, std::int32_t column, std::uint8_t kind);
// The mode and one vector component, read from the first partition's decoder in window form.
std::uint8_t DecodeMode(const Vp6DecoderState& state, BoolWindow& decoder, std::uint8_t previous,
                        std::uint8_t vectorContext);
std::int16_t DecodeVectorComponent(const Vp6DecoderState& state, BoolWindow& decoder, int component, std::int16_t base);
// Rounds the sum of four luma vector components to the chroma component.
inline std::int16_t ChromaFromLumaSum(std::int32_t sum) {
  return static_cast<std::int16_t>(sum >= 0 ? (sum + 2) >> 2 : (sum + 1) >> 2);
}

// Reads the mode and vectors of the macroblock at bordered (row, column) and
// gives the six block contexts their vectors. False when a vector breaks the
// limits; the frame is then abandoned. Reads the first partition's decoder,
// in window form or as the state keeps it.
bool DecodeMacroblockHeader(Vp6DecoderState& state, BoolWindow& decoder, std::int32_t row, std::int32_t column);
bool DecodeMacroblockHeader(Vp6DecoderState& state, std::int32_t row, std::int32_t column);

}  // namespace vp6
