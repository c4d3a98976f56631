#pragma once
// Bit reader of a Huffman-coded coefficient partition: raw bits and tree
// symbols. Never reads a byte at or beyond `end`.
#include <cstdint>

namespace vp6 {

// 16-bit entries in pairs: the pair at 2i, 2i + 1 is a node (bit 0, bit 1);
// an odd entry is a leaf with symbol entry >> 1, an even entry indexes the next pair.
using HuffmanTreeEntry = std::uint16_t;

struct HuffmanBitReader {
  std::int32_t bitsAvailable;  // 0..32 unread bits, the low bits of window
  std::uint32_t window;        // the last four bytes loaded, big-endian
  const std::uint8_t* cursor;
  const std::uint8_t* end;
};

inline void InitHuffmanReader(HuffmanBitReader& r, const std::uint8_t* start, const std::uint8_t* end) {
  r.cursor = start;
  r.end = end < start ? start : end;
  r.bitsAvailable = 0;
  r.window = 0;
}

inline void HuffmanReload(HuffmanBitReader& r) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t byte = 0;
    if (r.cursor < r.end) byte = *r.cursor++;
    word = (word << 8) | byte;
  }
  r.window = word;
}

inline std::uint32_t LowBitMask(int bits) { return bits >= 32 ? 0xffffffffu : (1u << bits) - 1u; }

// n from 1 to 16.
inline std::uint32_t ReadBits(HuffmanBitReader& r, int n) {
  r.window &= LowBitMask(r.bitsAvailable);
  const int k = n - r.bitsAvailable;
  if (k <= 0) {
    r.bitsAvailable = -k;
    return r.window >> (-k);
  }
  const std::uint32_t high = r.window << k;
  HuffmanReload(r);
  r.bitsAvailable = 32 - k;
  return high | (r.window >> (32 - k));
}

inline std::uint32_t ReadBit(HuffmanBitReader& r) {
  if (r.bitsAvailable > 0) {
    --r.bitsAvailable;
    return (r.window >> r.bitsAvailable) & 1u;
  }
  HuffmanReload(r);
  r.bitsAvailable = 31;
  return r.window >> 31;
}

inline int DecodeSymbol(HuffmanBitReader& r, const HuffmanTreeEntry* tree) {
  std::uint32_t node = 0;
  for (;;) {
    if (r.bitsAvailable == 0) {
      HuffmanReload(r);
      r.bitsAvailable = 32;
    }
    --r.bitsAvailable;
    const std::uint32_t bit = (r.window >> r.bitsAvailable) & 1u;
    const std::uint32_t entry = tree[node + bit];
    if (entry & 1u) return static_cast<int>(entry >> 1);
    node = entry;
  }
}

}  // namespace vp6
