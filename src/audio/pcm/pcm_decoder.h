#pragma once
// Linear PCM (sound formats 0 and 3): 8-bit unsigned or 16-bit signed little-endian samples,
// interleaved, at the tag header's rate and channels. Format 0 is in the encoder's byte order, which
// every file seen so far has as little-endian; it is read as such.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

std::unique_ptr<codec::AudioDecoder> CreatePcmDecoder();

}  // namespace audio
