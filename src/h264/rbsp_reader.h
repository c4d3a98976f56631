#pragma once
// Reads the fields of a parameter set or SEI message: fixed-width bits and Exp-Golomb codes over the
// unit's payload with its emulation-prevention bytes (00 00 03) taken out. Reading past the end
// yields zeros and sets a sticky flag the parser checks once at the end of the unit.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

// The unit's payload without the emulation-prevention bytes (the byte after each 00 00 that is 03).
inline std::vector<std::uint8_t> UnescapedPayload(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

struct RbspReader {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t bitPos = 0;
  bool overRead = false;
};

inline RbspReader MakeRbspReader(const std::vector<std::uint8_t>& payload) {
  return RbspReader{payload.data(), payload.size(), 0, false};
}

inline std::uint32_t ReadBit(RbspReader& r) {
  if (r.bitPos >= r.size * 8) {
    r.overRead = true;
    return 0;
  }
  const std::uint32_t bit = (r.data[r.bitPos >> 3] >> (7 - (r.bitPos & 7))) & 1u;
  ++r.bitPos;
  return bit;
}

// n from 0 to 32.
inline std::uint32_t ReadBits(RbspReader& r, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 1) | ReadBit(r);
  return value;
}

// Unsigned Exp-Golomb code; codes longer than 32 bits are treated as an over-read (no valid field
// of a parameter set is that large).
inline std::uint32_t ReadUe(RbspReader& r) {
  int leadingZeros = 0;
  while (ReadBit(r) == 0) {
    if (r.overRead || ++leadingZeros > 31) {
      r.overRead = true;
      return 0;
    }
  }
  if (leadingZeros == 0) return 0;
  return ((1u << leadingZeros) - 1) + ReadBits(r, leadingZeros);
}

// Signed Exp-Golomb code: 1, -1, 2, -2, ... for codes 1, 2, 3, 4, ...
inline std::int32_t ReadSe(RbspReader& r) {
  const std::uint32_t code = ReadUe(r);
  const std::int32_t magnitude = static_cast<std::int32_t>((code + 1) / 2);
  return (code & 1u) ? magnitude : -magnitude;
}

inline void SkipBits(RbspReader& r, std::size_t n) {
  r.bitPos += n;
  if (r.bitPos > r.size * 8) {
    r.bitPos = r.size * 8;
    r.overRead = true;
  }
}

}  // namespace h264
