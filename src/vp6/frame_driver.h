#pragma once
// The frame driver: per-frame models, then the macroblock loop (modes and
// vectors, tokens, DC prediction, inverse transforms, reconstruction).
#include <cstdint>

#include "vp6/decoder_state.h"

namespace vp6 {

void DecodeFrameData(Vp6DecoderState& state);

// Predicts the DC of blocks 0..5 of the current macroblock from the left and
// above neighbours of the same reference kind, or the plane's previous DC.
void PredictDc(Vp6DecoderState& state);

// Resets the above DC contexts and the previous-DC values for a new frame.
void ResetDcContexts(Vp6DecoderState& state);

// Resets the left DC contexts and points the six block contexts at the first
// macroblock of bordered row r.
void PointBlockContextsAtRow(Vp6DecoderState& state, std::int32_t row);
// Moves the block contexts on to the next macroblock of the row.
void AdvanceBlockContexts(Vp6DecoderState& state);

}  // namespace vp6
