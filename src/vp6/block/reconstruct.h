// Per-block reconstruction into the current frame, by macroblock mode.
#pragma once

#include <cstdint>

namespace vp6 {

struct Vp6DecoderState;

// Reconstructs block blockIndex (0..5) of the current macroblock into the
// current frame at buffer base + blockOffset with the block's planeStride,
// after its inverse transform has filled the residual:
//   mode 0     copy-add from the previous frame at the same offset
//   mode 5     copy-add from the golden frame at the same offset
//   mode 1     intra store
//   modes 2, 3, 4, 6, 7, 8, 9  build the prediction, then prediction-add
// Reads the state's current macroblock mode, the block's BlockContext, the
// header's filter fields and the quantiser; writes only the block's own
// prediction buffers and its 8x8 area of the current frame.
void ReconstructBlock(Vp6DecoderState& state, int32_t blockIndex);
// Blocks 0..blockCount-1 of the current macroblock, as ReconstructBlock does
// them one by one.
void ReconstructMacroblock(Vp6DecoderState& state, int32_t blockCount);

}  // namespace vp6
