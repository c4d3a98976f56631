#pragma once
// Linear PCM, G.711 and ADPCM streams for FLV fixtures, encoded by plain code of our own, each with
// the samples a decoder must make of it (worked out here with the formats' arithmetic written out
// step by step, apart from the importer's decoders).
#include <cstdint>
#include <span>
#include <vector>

#include "flvwriter/flv_writer.h"

namespace flvwriter {

// A float sample in -1..1 as a 16-bit one (rounded, clamped).
int16_t ToInt16(float sample);

// Interleaved 16-bit samples as 8-bit unsigned (the top byte, offset by 128) or 16-bit little-endian
// bytes.
Bytes EncodePcm(std::span<const int16_t> interleaved, uint32_t sampleBits);

// G.711 compression of a 16-bit sample (its top 13 bits for A-law, 14 for µ-law), and the expansion
// of a code back to a 16-bit value, both as the standard tabulates them.
uint8_t CompressALaw(int16_t sample);
uint8_t CompressMuLaw(int16_t sample);
int16_t ReferenceExpandALaw(uint8_t code);
int16_t ReferenceExpandMuLaw(uint8_t code);
// Half the quantisation interval of the segment the value `expanded` lies in (the largest error the
// coding of an in-range sample may make), on the 16-bit scale.
int32_t G711HalfStep(bool aLaw, int16_t expanded);

// One ADPCM tag payload of interleaved 16-bit samples: the code size field, then blocks of 4096
// samples per channel, each code chosen as the one whose step lands nearest the source sample.
struct AdpcmPayload {
  Bytes payload;
  // Interleaved, what the format's arithmetic makes of the payload: the source's frames, and one
  // more for each whole frame of codes the zero bits padding the last byte hold.
  std::vector<int16_t> decoded;
};
AdpcmPayload EncodeAdpcm(std::span<const int16_t> interleaved, uint32_t channels, int codeBits);

}  // namespace flvwriter
