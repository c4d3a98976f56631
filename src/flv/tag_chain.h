#pragma once
// What a place in the tag chain must look like to be taken for a tag: the checks shared by the forward
// walk, its search past garbage, and the backward walk from the end of the file.
#include <cstdint>

#include "flv/flv_clip_reader.h"

namespace FlvClipReader {

inline bool IsKnownTagType(std::uint8_t type) {
  return type == kTagAudio || type == kTagVideo || type == kTagScript || type == kTagSkipped;
}

// Whether `available` bytes of a tag header can start a tag: a known type and, as far as they are there,
// a stream id of 0.
inline bool IsPlausibleTagHeader(const std::uint8_t* header, std::uint32_t available) {
  if (available == 0 || !IsKnownTagType(header[0])) return false;
  for (std::uint32_t i = 8; i < kTagHeaderSize && i < available; ++i) {
    if (header[i] != 0) return false;
  }
  return true;
}

// A back pointer that fits a tag of `dataSize`: 11 + dataSize, or 4 more from writers that count the back
// pointer's own bytes.
inline bool FitsBackPointer(std::uint32_t backPointer, std::uint32_t dataSize) {
  const std::uint64_t expected = std::uint64_t{kTagHeaderSize} + dataSize;
  return backPointer == expected || backPointer == expected + 4;
}

}  // namespace FlvClipReader
