// Building the motion-compensated 8x8 prediction of one block.
#pragma once

#include <cstdint>

namespace vp6 {

struct Vp6DecoderState;
struct BlockContext;

// Writes the 8x8 prediction of block blockIndex (0..5) of blocks into
// prediction (8 contiguous rows of 8), from the previous or golden frame by
// the state's current macroblock mode, at the block's vector: a plain copy
// when the vector has no fraction, else the bilinear or four-tap filter as
// the header's filter fields choose; through the loop-filtered window when
// the profile is not 0 and interFilterBits is set.
void BuildPrediction(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex, BlockContext* blocks);
// The same once the block's source is known: at, the reference block moved by
// the vector's integer part ix, iy (truncated toward zero).
void BuildPredictionAt(Vp6DecoderState& state, uint8_t* prediction, int32_t blockIndex, BlockContext* blocks,
                       const uint8_t* at, int32_t ix, int32_t iy);

// The predictions of the four luma blocks at once (block k into prediction +
// 64 k, 16-byte aligned) when they share a vector (any mode with a vector but
// four-vector mode) and take the loop-filtered window: for a whole-pixel
// vector one pass over their overlapping windows, else their windows two at
// a time, each through the sub-pixel filter; equal to BuildPrediction of
// each. False, with nothing written, in every other case.
bool BuildLumaWindowPrediction(Vp6DecoderState& state, uint8_t* prediction);

// The predictions of the two chroma blocks at once (U into prediction, V into
// prediction + 64, 16-byte aligned) when they take the loop-filtered window
// (any mode with a vector; they share it): one pass over both windows, equal
// to BuildPrediction of each. False, with nothing written, otherwise.
bool BuildChromaWindowPredictions(Vp6DecoderState& state, uint8_t* prediction);

}  // namespace vp6
