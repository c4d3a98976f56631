// Where the motion-compensated prediction of a block comes from: the
// reference frame, the reference block, and the sub-pixel filter's arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "vp6/decoder_state.h"

namespace vp6 {

// The reference frame of the current macroblock's mode (one with a vector).
inline const uint8_t* ReferenceOfMode(const Vp6DecoderState& state) {
  const uint32_t mode = state.currentMode;
  const bool golden = mode < std::size(kReferenceKindOfMode) && kReferenceKindOfMode[mode] == 2;
  return golden ? state.goldenBuffer : state.previousBuffer;
}

// The block of reference a block's vector points at (the vector's integer
// part truncated toward zero), and whether its prediction is deblocked across
// the reference frame's 8-pixel grid lines inside the window around it (the
// profile and the header ask for it, and the block is off the grid).
struct PredictionSource {
  const uint8_t* at;
  int32_t ix;
  int32_t iy;
  bool filtered;
};

inline PredictionSource SourceOf(const Vp6DecoderState& state, const BlockContext& block, const uint8_t* reference) {
  const auto integerPart = [&block](int32_t v) { return (v < 0 ? v + block.fractionMask : v) >> block.vectorShift; };
  const int32_t ix = integerPart(block.vectorX);
  const int32_t iy = integerPart(block.vectorY);
  const bool filtered = state.profile != 0 && state.interFilterBits != 0 && ((ix | iy) & 7) != 0;
  return {reference + block.blockOffset + ix + iy * block.vectorRowStride, ix, iy, filtered};
}

// Whether a block's vector has a fraction in either direction (its prediction
// goes through the sub-pixel filter).
inline bool HasFraction(const BlockContext& block) {
  return ((block.vectorX | block.vectorY) & block.fractionMask) != 0;
}

// The sub-pixel filter's neighbour offset (over a source of the given
// stride) and fractions in eighths of a block's vector with a fraction.
struct FilterStep {
  std::ptrdiff_t neighbour;
  int32_t fx;
  int32_t fy;
};

inline FilterStep FilterStepOf(const BlockContext& block, int32_t stride, bool luma) {
  const int32_t vx = block.vectorX;
  const int32_t vy = block.vectorY;
  const int32_t fx = vx & block.fractionMask;
  const int32_t fy = vy & block.fractionMask;
  std::ptrdiff_t d = 0;
  if (fx != 0) d += vx > 0 ? 1 : -1;
  if (fy != 0) d += vy > 0 ? stride : -stride;
  return {d, luma ? 2 * fx : fx, luma ? 2 * fy : fy};
}

// The four-tap filter set of the frame.
inline int32_t FilterSetOf(const Vp6DecoderState& state) {
  return state.filterSelection > 16 ? 16 : static_cast<int32_t>(state.filterSelection);
}

}  // namespace vp6
