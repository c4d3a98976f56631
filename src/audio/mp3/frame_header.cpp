#include "audio/mp3/frame_header.h"

namespace mp3 {
namespace {

// Layer III kbit/s by [MPEG-1 ? 0 : 1][bitrate index]; index 0 (free format) and 15 are not sized.
constexpr uint16_t kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz of MPEG-1 by sampling-rate index; MPEG-2 halves them and MPEG-2.5 quarters them.
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

}  // namespace

bool ParseFrameHeader(const uint8_t* b, FrameHeader* header) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (b[1] >> 3) & 3;  // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const int layerBits = (b[1] >> 1) & 3;    // 1: layer III, 2: layer II, 3: layer I, 0: reserved
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return false;
  }
  const bool mpeg1 = versionBits == 3;
  const uint32_t rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
  const uint32_t bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000u;
  const uint32_t padding = (b[2] >> 1) & 1;
  // MPEG-2 and 2.5 frames have one granule of 576 samples, MPEG-1 frames two.
  const uint32_t samples = mpeg1 ? 1152 : 576;
  header->sampleRate = rate;
  header->channels = (b[3] >> 6) == 3 ? 1 : 2;
  header->frameBytes = samples / 8 * bitrate / rate + padding;
  header->samplesPerChannel = samples;
  return true;
}

size_t FindFrameHeader(const uint8_t* bytes, size_t length, FrameHeader* header) {
  for (size_t i = 0; i + 4 <= length; ++i) {
    if (ParseFrameHeader(bytes + i, header)) return i;
  }
  return length;
}

}  // namespace mp3
