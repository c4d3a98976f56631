#pragma once
// FLV and AMF0 numbers are big-endian.
#include <cstdint>

namespace FlvClipReader {

inline std::uint32_t ReadBe16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

inline std::uint32_t ReadBe24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | ReadBe24(p + 1);
}

// A tag header's timestamp: bits 0-23 at byte 4, bits 24-31 at byte 7.
inline std::uint32_t TagTimestamp(const std::uint8_t* tagHeader) {
  return ReadBe24(tagHeader + 4) | (std::uint32_t{tagHeader[7]} << 24);
}

}  // namespace FlvClipReader
