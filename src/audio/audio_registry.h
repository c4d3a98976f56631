#pragma once
// The audio half of the codec registry: FLV sound formats and the decoders that handle them.
#include <cstdint>
#include <memory>

#include "codec/audio_decoder.h"

namespace codec {

// A decoder for the FLV sound format (0..15), or null when the format names a codec we do not decode
// (or memory ran out).
std::unique_ptr<AudioDecoder> CreateAudioDecoder(std::uint8_t soundFormat);
// Whether CreateAudioDecoder has a decoder for the format.
bool IsAudioFormatDecodable(std::uint8_t soundFormat);
// The format's name for people, for every sound format 0..15 ("unknown" above).
const char* AudioCodecName(std::uint8_t soundFormat);

}  // namespace codec
