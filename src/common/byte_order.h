#pragma once
// Big-endian numbers from byte buffers (container fields, stream headers).
#include <cstdint>

namespace common {

inline std::uint32_t ReadBe16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

inline std::uint32_t ReadBe24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

inline std::uint32_t ReadBe32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | ReadBe24(p + 1); }

}  // namespace common
