// Fuzz target: the three payload readers alone. The input's first byte tells how many of the
// following bytes are a script of reads; the rest is the data, read from a copy of exactly its
// size so that any read at or beyond its end is caught. The plain reader (with its over-read
// flag) and the Huffman reader are checked bit for bit against a one-bit-at-a-time reading of
// the data (zeros past the end);
// the boolean decoder's range must stay within 128..256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/bit_reader.h"
#include "vp6/bool_decoder.h"
#include "vp6/huffman_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Most significant bit first, zeros past the end.
struct ReferenceBits {
  const std::vector<std::uint8_t>& data;
  std::uint64_t position = 0;
  std::uint32_t Read(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++position) {
      const std::uint64_t byte = position / 8;
      const std::uint32_t bit = byte < data.size() ? (data[byte] >> (7 - position % 8)) & 1u : 0u;
      value = (value << 1) | bit;
    }
    return value;
  }
};

// A small complete code: symbols 0..4 with codes 0, 10, 110, 1110, 1111.
constexpr vp6::HuffmanTreeEntry kTree[] = {
    0 << 1 | 1, 2,  // root: 0 -> symbol 0, 1 -> pair 2
    1 << 1 | 1, 4,  // 10 -> symbol 1
    2 << 1 | 1, 6,  // 110 -> symbol 2
    3 << 1 | 1, 4 << 1 | 1,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t scriptLength = input[0] < size - 1 ? input[0] : size - 1;
  const std::uint8_t* script = input + 1;
  const std::vector<std::uint8_t> data(input + 1 + scriptLength, input + size);
  const std::uint8_t* start = data.data();
  const std::uint8_t* end = data.data() + data.size();

  common::BitReader bits;
  common::InitBitReader(bits, start, data.size());
  ReferenceBits bitsReference{data};

  vp6::HuffmanBitReader huffman;
  vp6::InitHuffmanReader(huffman, start, end);
  ReferenceBits huffmanReference{data};

  vp6::BoolDecoder boolean;
  vp6::InitBoolDecoder(boolean, start, end);

  for (std::size_t k = 0; k < scriptLength; ++k) {
    const std::uint8_t op = script[k];
    const int n = 1 + ((op >> 3) & 15);  // 1..16
    switch (op & 7) {
      case 0:
        Check(common::ReadBits(bits, 2 * n) == bitsReference.Read(2 * n));  // 2..32 bits
        Check(common::Overread(bits) == (bitsReference.position > 8 * data.size()));
        break;
      case 1: Check(vp6::ReadBits(huffman, n) == huffmanReference.Read(n)); break;
      case 2: Check(vp6::ReadBit(huffman) == huffmanReference.Read(1)); break;
      case 3: {
        // The symbol is found from the same bits the reference reads one by one.
        const int symbol = vp6::DecodeSymbol(huffman, kTree);
        int expected = 0;
        while (expected < 4 && huffmanReference.Read(1) == 1) ++expected;
        Check(symbol == expected);
        break;
      }
      case 4:
      case 5: Check(vp6::DecodeBool(boolean, op) <= 1); break;
      case 6: Check(vp6::DecodeBit(boolean) <= 1); break;
      default: Check(vp6::DecodeLiteral(boolean, 1 + (n - 1) / 2) < (1u << (1 + (n - 1) / 2))); break;
    }
    Check(boolean.range >= 128 && boolean.range <= 256);
  }
  return 0;
}
