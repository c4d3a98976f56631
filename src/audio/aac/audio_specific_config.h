#pragma once
// The leading fields of an AudioSpecificConfig as the stream codes them (the library's own parse
// reports a mono configuration as stereo): audio object type, sampling frequency index (or the
// explicit frequency) and channel configuration.
#include <cstddef>
#include <cstdint>

namespace audio {

struct AudioSpecificConfigHead {
  std::uint32_t objectType = 0;
  std::uint32_t frequencyIndex = 0;  // 15: the explicit frequency follows
  std::uint32_t channelConfiguration = 0;
};

// False when the bytes end before the channel configuration.
inline bool ReadAudioSpecificConfigHead(const std::uint8_t* bytes, std::size_t size, AudioSpecificConfigHead* head) {
  std::size_t position = 0;
  const auto read = [&](unsigned count, std::uint32_t* value) {
    if (position + count > size * 8) return false;
    *value = 0;
    for (unsigned i = 0; i < count; ++i, ++position) {
      *value = (*value << 1) | ((bytes[position >> 3] >> (7 - (position & 7))) & 1u);
    }
    return true;
  };
  std::uint32_t ignored = 0;
  if (!read(5, &head->objectType)) return false;
  if (head->objectType == 31) {
    if (!read(6, &ignored)) return false;
    head->objectType = 32 + ignored;
  }
  if (!read(4, &head->frequencyIndex)) return false;
  if (head->frequencyIndex == 15 && !read(24, &ignored)) return false;
  return read(4, &head->channelConfiguration);
}

}  // namespace audio
