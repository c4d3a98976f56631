#pragma once
// Plain most-significant-bit-first reader for the fixed-width fields at the
// start of a payload. Never reads a byte at or beyond `end`.
#include <cstdint>

namespace vp6 {

struct BitReader {
  const std::uint8_t* start;
  std::uint32_t length;
  const std::uint8_t* end;
  std::uint32_t window;    // next unread bits, left-aligned (next bit is bit 31)
  std::int32_t bitsLeft;   // unread bits at the top of window
  std::uint32_t nextByte;  // offset from start of the next byte to load
};

// Big-endian word from up to four bytes at start + offset, bytes at or beyond end read as 0.
inline std::uint32_t LoadWordBounded(const std::uint8_t* start, std::uint32_t length, std::uint32_t offset) {
  std::uint32_t word = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t at = offset + i;
    const std::uint32_t byte = at < length ? start[at] : 0u;
    word |= byte << (24 - 8 * i);
  }
  return word;
}

inline void InitBitReader(BitReader& reader, const std::uint8_t* start, std::uint32_t length) {
  reader.start = start;
  reader.length = length;
  reader.end = start + length;
  reader.window = LoadWordBounded(start, length, 0);
  reader.bitsLeft = 32;
  reader.nextByte = 4;
}

// n from 1 to 16.
inline std::uint32_t ReadBits(BitReader& reader, int n) {
  if (reader.bitsLeft >= n) {
    const std::uint32_t result = reader.window >> (32 - n);
    reader.window = n == 32 ? 0 : reader.window << n;
    reader.bitsLeft -= n;
    return result;
  }
  const int k = n - reader.bitsLeft;
  const std::uint32_t high = reader.bitsLeft == 0 ? 0u : (reader.window >> (32 - reader.bitsLeft)) << k;
  const std::uint32_t fresh = LoadWordBounded(reader.start, reader.length, reader.nextByte);
  reader.nextByte += 4;
  reader.window = fresh << k;
  reader.bitsLeft = 32 - k;
  return high | (fresh >> (32 - k));
}

}  // namespace vp6
