// Huffman codes of the coefficient partition, built from probabilities exactly
// as the decoder builds its trees, so both sides agree on every code word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vp6writer {

// A prefix code of up to 12 symbols: the node-pair array the decoder walks,
// and for each symbol its code word (most significant bit first) and length.
struct HuffmanCode {
  int leafCount = 0;
  std::array<uint16_t, 22> tree{};  // 2 * (leafCount - 1) entries used
  std::array<uint32_t, 12> bits{};
  std::array<uint8_t, 12> length{};
};

// Builds the code from leaf weights (a weight of 0 counts as 1).
HuffmanCode BuildHuffmanCode(const uint32_t* weights, int leafCount);

// Leaf weights of a coefficient-token code (12 leaves) from its 11 node probabilities.
std::array<uint32_t, 12> TokenLeafWeights(const uint8_t* probs);
// Leaf weights of a zero-run code (9 leaves) from the first 8 run probabilities.
std::array<uint32_t, 9> RunLeafWeights(const uint8_t* probs);

}  // namespace vp6writer
