#pragma once
// The leading fields of an AudioSpecificConfig as the stream codes them (the library's own parse
// reports a mono configuration as stereo): audio object type, sampling frequency index (or the
// explicit frequency) and channel configuration.
#include <cstddef>
#include <cstdint>

#include "common/bit_reader.h"

namespace audio {

struct AudioSpecificConfigHead {
  std::uint32_t objectType = 0;
  std::uint32_t frequencyIndex = 0;  // 15: the explicit frequency follows
  std::uint32_t channelConfiguration = 0;
};

// False when the bytes end before the channel configuration.
inline bool ReadAudioSpecificConfigHead(const std::uint8_t* bytes, std::size_t size, AudioSpecificConfigHead* head) {
  common::BitReader bits;
  common::InitBitReader(bits, bytes, size);
  head->objectType = common::ReadBits(bits, 5);
  if (head->objectType == 31) head->objectType = 32 + common::ReadBits(bits, 6);
  head->frequencyIndex = common::ReadBits(bits, 4);
  if (head->frequencyIndex == 15) common::SkipBits(bits, 24);
  head->channelConfiguration = common::ReadBits(bits, 4);
  return !common::Overread(bits);
}

}  // namespace audio
