#pragma once
// Speex streams for FLV fixtures, encoded with libspeex's wideband encoder (a test-only use of the
// encoder half of the library the importer decodes with), and their direct decode by libspeex.
#include <cstdint>
#include <span>
#include <vector>

#include "flvwriter/flv_writer.h"

namespace flvwriter {

inline constexpr uint32_t kSpeexRate = 16000;
inline constexpr uint32_t kSpeexFrameSamples = 320;

// Encodes 16 kHz mono samples (-1..1) as packets of `framesPerPacket` 20 ms frames each (the last
// frame padded with zeros), each packet ended as the library's terminator rule does.
std::vector<Bytes> EncodeSpeex(std::span<const float> mono, uint32_t framesPerPacket, int quality = 8);

// What libspeex itself makes of the packets, each known to hold `framesPerPacket` frames: samples
// scaled to -1..1 and clamped.
std::vector<float> DirectSpeexDecode(const std::vector<Bytes>& packets, uint32_t framesPerPacket);

// Writes one audio tag per packet (format 11, 16 kHz mono header bits), 20 ms per frame from `startMs`.
void AddSpeexTags(FlvWriter& writer, const std::vector<Bytes>& packets, uint32_t framesPerPacket, uint32_t startMs = 0);

}  // namespace flvwriter
