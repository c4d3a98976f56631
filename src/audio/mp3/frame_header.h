#pragma once
// MP3 frame headers (MPEG-1, 2 and 2.5 audio, layer III): finding a frame and knowing its length before
// it is decoded.

#include <cstddef>
#include <cstdint>

namespace mp3 {

struct FrameHeader {
  uint32_t sampleRate = 0;  // Hz
  uint32_t channels = 0;    // 1 or 2
  uint32_t frameBytes = 0;  // the whole frame, header included
  uint32_t samplesPerChannel = 0;
};

// Reads the four header bytes at `bytes`; false when they are no layer III header this reader can size
// (no sync, reserved fields, layer I or II, or free format, whose length only the next header would tell).
bool ParseFrameHeader(const uint8_t* bytes, FrameHeader* header);

// Offset of the first header in [0, length - 4], or `length` when there is none.
size_t FindFrameHeader(const uint8_t* bytes, size_t length, FrameHeader* header);

}  // namespace mp3
