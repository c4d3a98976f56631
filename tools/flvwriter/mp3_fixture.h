#pragma once
// MP3 streams for FLV fixtures, encoded with libmp3lame, and their muxing into audio tags.

#include <cstdint>
#include <span>
#include <vector>

#include "flvwriter/flv_writer.h"

namespace flvwriter {

struct Mp3Stream {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t samplesPerFrame = 0;  // per channel
  std::vector<Bytes> frames;     // one MPEG audio frame each, in stream order
  Bytes Joined() const;
};

// A test tone: channel c is a sine of frequency (440 × (c + 1)) Hz at amplitude 0.5.
std::vector<float> SinePcm(uint32_t frames, uint32_t channels, uint32_t sampleRate);

// Encodes interleaved samples as constant-bitrate MP3 without an info frame. Empty on failure.
Mp3Stream EncodeMp3(std::span<const float> interleaved, uint32_t channels, uint32_t sampleRate, uint32_t kbps = 128);

// Writes the stream as MP3 audio tags. Each tag carries the next piece of the joined frame bytes,
// with piece sizes cycling through `pieceBytes` (empty: one frame per tag), so pieces may end in the
// middle of a frame. A tag's timestamp is the time of its first byte's frame from `startMs`.
void AddMp3Tags(FlvWriter& writer, const Mp3Stream& stream, std::span<const size_t> pieceBytes = {},
                uint32_t startMs = 0);

}  // namespace flvwriter
