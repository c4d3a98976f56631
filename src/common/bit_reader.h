#pragma once
// Most-significant-bit-first reader over a byte buffer. Reading past the end
// yields zero bits and sets the sticky `overread` flag, which a parser checks
// once per unit instead of after every field. Never touches a byte at or
// beyond data + size.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

struct BitReader {
  const std::uint8_t* data;
  std::size_t size;      // bytes
  std::size_t position;  // bits consumed, never more than size * 8
  bool overread;         // a read or skip went past the end
};

inline void InitBitReader(BitReader& reader, const std::uint8_t* data, std::size_t size) {
  reader.data = data;
  reader.size = data ? size : 0;
  reader.position = 0;
  reader.overread = false;
}

inline std::size_t BitsLeft(const BitReader& reader) { return reader.size * 8 - reader.position; }

// Byte holding the next unread bit (the number of whole bytes consumed).
inline std::size_t BytePosition(const BitReader& reader) { return reader.position >> 3; }

inline bool Overread(const BitReader& reader) { return reader.overread; }

namespace detail {

// Eight bytes from data + offset as one big-endian word; bytes at or beyond
// size read as zero.
inline std::uint64_t LoadBe64Bounded(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  if (size >= 8 && offset <= size - 8) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, data + offset, 8);
    std::uint64_t word = 0;
    for (std::uint8_t byte : bytes) word = (word << 8) | byte;
    return word;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = offset + i;
    word = (word << 8) | (at < size ? data[at] : 0u);
  }
  return word;
}

}  // namespace detail

// The next n bits (0..32) without consuming them; bits past the end read as zero.
inline std::uint32_t PeekBits(const BitReader& reader, int n) {
  assert(n >= 0 && n <= 32);
  assert(reader.position <= reader.size * 8);
  if (n <= 0) return 0;
  const std::uint64_t word = detail::LoadBe64Bounded(reader.data, reader.size, reader.position >> 3);
  const int shift = static_cast<int>(reader.position & 7);
  return static_cast<std::uint32_t>((word << shift) >> (64 - n));
}

// Consumes n bits; skipping past the end stops at the end and sets overread.
inline void SkipBits(BitReader& reader, std::size_t n) {
  if (n > BitsLeft(reader)) {
    reader.position = reader.size * 8;
    reader.overread = true;
    return;
  }
  reader.position += n;
}

// Reads n bits (0..32), first bit most significant.
inline std::uint32_t ReadBits(BitReader& reader, int n) {
  const std::uint32_t value = PeekBits(reader, n);
  if (n > 0) SkipBits(reader, static_cast<std::size_t>(n));
  return value;
}

inline bool ReadBit(BitReader& reader) { return ReadBits(reader, 1) != 0; }

// Skips to the next byte boundary (nothing when already on one).
inline void AlignToByte(BitReader& reader) { reader.position = (reader.position + 7) & ~std::size_t{7}; }

// A window of the next bits held in a register, for tight parsing loops: OpenBitWindow takes the
// reader's position, RefillBitWindow before each unit of at most 32 bits guarantees that many,
// CloseBitWindow hands the position back (clamped to the end, with overread set when the window
// went past it). Bits past the end read as zero, as with the reader.
struct BitWindow {
  std::uint64_t bits;    // the next unread bits, first one most significant
  int available;         // how many of them are valid (zeros past the buffer's end count as valid)
  std::size_t position;  // bit position of the next unread bit; may pass the end
};

inline BitWindow OpenBitWindow(const BitReader& reader) { return BitWindow{0, 0, reader.position}; }

inline void RefillBitWindow(BitWindow& window, const BitReader& reader) {
  if (window.available >= 32) return;
  const std::size_t at = window.position;
  window.bits = detail::LoadBe64Bounded(reader.data, reader.size, at >> 3) << (at & 7);
  window.available = 64 - static_cast<int>(at & 7);
}

// The next n bits (1..32; at most `available`).
inline std::uint32_t PeekWindow(const BitWindow& window, int n) {
  assert(n >= 1 && n <= 32 && n <= window.available);
  return static_cast<std::uint32_t>(window.bits >> (64 - n));
}

// Consumes n bits (0..32; at most `available`).
inline void SkipWindow(BitWindow& window, int n) {
  assert(n >= 0 && n <= 32 && n <= window.available);
  window.bits <<= n;
  window.available -= n;
  window.position += static_cast<std::size_t>(n);
}

inline std::uint32_t ReadWindow(BitWindow& window, int n) {
  const std::uint32_t value = PeekWindow(window, n);
  SkipWindow(window, n);
  return value;
}

// Bits left after the window's position, and whether it went past the end.
inline std::size_t WindowBitsLeft(const BitWindow& window, const BitReader& reader) {
  const std::size_t end = reader.size * 8;
  return window.position < end ? end - window.position : 0;
}
inline bool WindowOverread(const BitWindow& window, const BitReader& reader) {
  return window.position > reader.size * 8;
}

inline void CloseBitWindow(const BitWindow& window, BitReader& reader) {
  if (window.position > reader.size * 8) {
    reader.position = reader.size * 8;
    reader.overread = true;
    return;
  }
  reader.position = window.position;
}

}  // namespace common
