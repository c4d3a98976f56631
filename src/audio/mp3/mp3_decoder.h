#pragma once
// The importer's MP3 decoder: five operations on an opaque instance, over libmpg123.
//
// Input is handed over as a byte range from which the decoder consumes whole frames only: a frame
// whose bytes are not all there yet is left in the caller's buffer for the next call. Output is one
// frame of 32-bit float samples per call, channels interleaved, full scale 1.0.

#include <cstddef>
#include <cstdint>

namespace mp3 {

struct Mp3Decoder;

// Results of the operations. Ok, NeedMoreData and NoOutput are the ones the importer tells apart.
enum class Mp3Result : int {
  Ok = 0,
  Failed = 1,        // library or memory failure
  NeedMoreData = 4,  // initialisation: the bytes hold no complete frame yet
  DecodeError = 10,  // a frame failed to decode
  NoOutput = 12,     // decode: success without samples; supply more input
};

// Stream information as the library reports it (44 bytes; the importer reads channels and rate).
struct Mp3StreamInfo {
  int32_t version;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5 (0 before initialisation)
  int32_t layer;
  int32_t channels;         // output channel count
  int32_t sampleRate;       // Hz
  int32_t samplesPerFrame;  // per channel
  int32_t firstFrameBytes;
  int32_t reserved[5];
};
static_assert(sizeof(Mp3StreamInfo) == 44);
static_assert(offsetof(Mp3StreamInfo, channels) == 8);
static_assert(offsetof(Mp3StreamInfo, sampleRate) == 12);

// Creates an instance into *place (mode 0 is the only mode). On failure *place is empty.
Mp3Result CreateMp3Decoder(Mp3Decoder** place, int mode);

// Learns the stream parameters from the first complete frame in the bytes. The bytes are not
// kept: afterwards the stream decodes from its first byte. The three trailing arguments are 0.
Mp3Result InitMp3Decoder(Mp3Decoder* decoder, const uint8_t* bytes, uint32_t length, uint32_t, uint32_t, uint32_t);

// Fills the record with what initialisation learnt.
void GetMp3StreamInfo(Mp3StreamInfo* info, const Mp3Decoder* decoder);

// Consumes bytes from the front of the input (junk before a frame, and the next frame when it is
// complete) and writes at most one frame's samples. *produced counts samples of all channels;
// samples that do not fit in outCapacity are handed out by the next calls before more input is
// consumed. Ok: samples were produced; NoOutput: none yet, supply more input. *outputMode is
// written 0; the ancillary buffer (4096 bytes) receives nothing and *ancillaryLength becomes 0.
Mp3Result DecodeMp3(Mp3Decoder* decoder, const uint8_t* input, uint32_t inputLength, uint32_t* consumed, float* output,
                    int32_t outCapacity, uint32_t* produced, int32_t* outputMode, uint32_t, uint32_t,
                    uint8_t* ancillary, uint32_t* ancillaryLength);

// Frees the instance in *place (which may be empty) and empties the place.
void DestroyMp3Decoder(Mp3Decoder** place);

}  // namespace mp3
