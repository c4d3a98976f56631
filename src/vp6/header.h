#pragma once
// Frame header parsing and re-dimensioning of the decoder.
#include "vp6/decoder.h"
#include "vp6/decoder_state.h"

namespace vp6 {

// Parses the header from the state's BitReader (already over the payload).
// On acceptance (None) the first BoolDecoder sits after the header and the
// geometry matches the key frame's size. Rejects: version above 8, the
// reserved bit after the profile set, a new size with 0 rows or columns, an
// inter frame before any accepted key frame, fixed fields past the payload,
// and a re-dimensioning that runs out of memory.
Vp6Reason ParseHeader(Vp6DecoderState& state);

// Derives the geometry for state.width and state.height and allocates every
// size-dependent buffer. On failure nothing of the old geometry or buffers
// changes (width and height are restored) and the answer is false.
bool Redimension(Vp6DecoderState& state);

// Releases everything Redimension allocated (the frames go straight away).
void ReleaseSizedBuffers(Vp6DecoderState& state);

}  // namespace vp6
