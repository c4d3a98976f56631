#pragma once
// The FLV/SWF ADPCM variant (sound format 1). A tag's payload is one bit stream, most significant bit
// first: 2 bits of code size (2 to 5 bits per code), then blocks of 4096 samples per channel; each
// block starts, per channel, with a 16-bit sample and a 6-bit step index, followed by 4095 codes per
// channel, channels alternating. The last block may be shorter. Rate and channels come from the tag
// header; samples are 16-bit.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

std::unique_ptr<codec::AudioDecoder> CreateAdpcmDecoder();

// Sample frames a payload of `size` bytes holds with `channels` channels (0 for a payload too short
// for its code size).
std::uint64_t AdpcmFramesIn(const std::uint8_t* payload, std::uint32_t size, std::uint32_t channels);

}  // namespace audio
