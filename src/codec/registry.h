#pragma once
// The codec registry: the one place where FLV codec ids meet the decoders that handle them.
#include <cstdint>
#include <memory>

#include "codec/audio_decoder.h"
#include "codec/video_decoder.h"

namespace codec {

// A decoder for the FLV video codec id, or null when the id names a codec we do not decode (or
// memory ran out).
std::unique_ptr<VideoDecoder> CreateVideoDecoder(std::uint8_t codecId, const VideoSettings& settings);
// Whether CreateVideoDecoder has a decoder for the id.
bool IsVideoCodecDecodable(std::uint8_t codecId);
// The codec's name for people ("VP6", "H.263", "H.264", ...; "unknown (N)" strings are the caller's).
const char* VideoCodecName(std::uint8_t codecId);

// A decoder for the FLV sound format (0..15), or null when the format names a codec we do not decode
// (or memory ran out).
std::unique_ptr<AudioDecoder> CreateAudioDecoder(std::uint8_t soundFormat);
// Whether CreateAudioDecoder has a decoder for the format.
bool IsAudioFormatDecodable(std::uint8_t soundFormat);
// The format's name for people, for every sound format 0..15 ("unknown" above).
const char* AudioCodecName(std::uint8_t soundFormat);

}  // namespace codec
