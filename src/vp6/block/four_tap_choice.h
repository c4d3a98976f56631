// The four-tap decision of luma blocks (chroma blocks never use four taps):
// inline, as the reconstruction makes it for nearly every luma block with a
// fractional vector.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"

namespace vp6 {

// What the header's filter fields and a vector decide for the blocks that
// share it: bilinear, four taps, or by each block's variance.
enum class FourTapChoice : uint8_t { Bilinear, FourTap, ByVariance };

inline FourTapChoice FourTapChoiceOf(const Vp6DecoderState& state, int32_t vectorX, int32_t vectorY) {
  if (state.profile == 0) return FourTapChoice::Bilinear;
  switch (state.filterMode) {
    case 0: return FourTapChoice::Bilinear;
    case 1: return FourTapChoice::FourTap;
    default: break;
  }
  if (state.vectorLengthCode > 0) {
    const uint32_t limit = 4u << ((state.vectorLengthCode & 7) - 1);  // quarter pixels
    if (static_cast<uint32_t>(std::abs(vectorX)) > limit || static_cast<uint32_t>(std::abs(vectorY)) > limit) {
      return FourTapChoice::Bilinear;
    }
  }
  return state.varianceThreshold == 0 ? FourTapChoice::FourTap : FourTapChoice::ByVariance;
}

// The variance test of a block's (possibly loop-filtered) source block.
inline bool FourTapByVariance(const Vp6DecoderState& state, const uint8_t* source, int32_t sourceStride) {
  return state.dsp->blockVariance(source, sourceStride) >= static_cast<uint32_t>(state.varianceThreshold);
}

// The whole decision for one block of the given vector over its source block.
inline bool UseFourTap(const Vp6DecoderState& state, int32_t vectorX, int32_t vectorY, const uint8_t* source,
                       int32_t sourceStride) {
  const FourTapChoice choice = FourTapChoiceOf(state, vectorX, vectorY);
  return choice == FourTapChoice::ByVariance ? FourTapByVariance(state, source, sourceStride)
                                             : choice == FourTapChoice::FourTap;
}

}  // namespace vp6
