// Reconstruction of vector-mode blocks whose prediction needs no loop-filtered
// window: the reference block, filtered when the vector has a fraction, plus
// the residual, straight into the current frame (no prediction buffer).
#pragma once

#include <cstdint>

#include "vp6/block/prediction_source.h"

namespace vp6 {

// Block blockIndex (0..5) of the current macroblock, whose mode carries a
// vector and whose prediction is not filtered, from at (SourceOf) into the
// current frame.
void ReconstructUnfilteredBlock(Vp6DecoderState& state, int32_t blockIndex, const uint8_t* at);

// The four luma blocks of a macroblock whose mode carries one vector for all
// of them and whose prediction is not filtered, from block 0's at, as one
// 16x16 area (per quadrant where the adaptive four-tap choice differs).
void ReconstructUnfilteredLuma(Vp6DecoderState& state, const uint8_t* at);

// The two chroma blocks (which always share their vector), unfiltered, from
// block 4's at, in one routine.
void ReconstructUnfilteredChroma(Vp6DecoderState& state, const uint8_t* at);

}  // namespace vp6
