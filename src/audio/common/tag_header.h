#pragma once
// What the low nibble of an audio tag's first data byte says: rate, sample size and channels. The
// formats that carry no configuration of their own (linear PCM, ADPCM, G.711) take it from here.
#include <cstdint>

namespace audio {

struct TagHeader {
  double sampleRate = 0;         // 5512.5, 11025, 22050 or 44100 Hz
  std::uint32_t sampleBits = 0;  // 8 or 16
  std::uint32_t channels = 0;    // 1 or 2
};

inline constexpr double kTagSampleRates[4] = {5512.5, 11025.0, 22050.0, 44100.0};

inline constexpr TagHeader ReadTagHeader(std::uint8_t firstByte) {
  return {kTagSampleRates[(firstByte >> 2) & 3], (firstByte & 2) != 0 ? 16u : 8u, (firstByte & 1) != 0 ? 2u : 1u};
}

}  // namespace audio
