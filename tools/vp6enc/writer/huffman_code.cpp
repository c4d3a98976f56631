/*
 * Turns node probabilities into leaf weights and leaf weights into a prefix code. The weight
 * functions multiply probabilities along the path to a leaf, and BuildHuffmanCode repeatedly
 * merges the two lightest entries of a sorted list, then walks the finished tree to collect code
 * words. Rounding and the order among equal weights both shape the tree, so neither may change
 * without changing the codes.
 */
#include "vp6enc/writer/huffman_code.h"

namespace vp6writer {

namespace {

struct ListItem {
  uint32_t weight;
  uint16_t code;  // odd: leaf 2i + 1; even: node pair index
};

// Inserts before the first item whose weight is greater than or equal to the
// new one, so that among equal weights the newest comes first.
void InsertSorted(ListItem* list, int& count, ListItem item) {
  int at = 0;
  while (at < count && list[at].weight < item.weight) ++at;
  for (int i = count; i > at; --i) list[i] = list[i - 1];
  list[at] = item;
  ++count;
}

// Walks down from a tree entry, appending 0 for the first of a pair and 1 for the second, until an
// odd entry marks a leaf.
void AssignCodes(HuffmanCode& code, uint16_t entry, uint32_t bits, uint8_t length) {
  if (entry & 1) {
    code.bits[entry >> 1] = bits;
    code.length[entry >> 1] = length;
    return;
  }
  AssignCodes(code, code.tree[entry], bits << 1, static_cast<uint8_t>(length + 1));
  AssignCodes(code, code.tree[entry + 1], (bits << 1) | 1, static_cast<uint8_t>(length + 1));
}

uint32_t P(uint32_t a, uint32_t b) { return (a * b) >> 8; }

}  // namespace

// Needs 2 to 12 leaves. Weights {5, 1, 1} give leaf 0 the code 1, leaf 2 the code 00 and leaf 1
// the code 01, because the later of two equal weights sorts first.
HuffmanCode BuildHuffmanCode(const uint32_t* weights, int leafCount) {
  HuffmanCode code;
  code.leafCount = leafCount;
  ListItem list[24];
  int count = 0;
  for (int i = 0; i < leafCount; ++i) {
    InsertSorted(list, count, {weights[i] == 0 ? 1u : weights[i], static_cast<uint16_t>(2 * i + 1)});
  }
  // Pairs are filled from the last to the first, so the final merge lands at index 0, where the
  // walk starts.
  for (int i = leafCount - 2; i >= 0; --i) {
    const ListItem a = list[0];
    const ListItem b = list[1];
    for (int k = 2; k < count; ++k) list[k - 2] = list[k];
    count -= 2;
    code.tree[static_cast<size_t>(2 * i)] = a.code;
    code.tree[static_cast<size_t>(2 * i + 1)] = b.code;
    InsertSorted(list, count, {a.weight + b.weight, static_cast<uint16_t>(2 * i)});
  }
  AssignCodes(code, 0, 0, 0);
  return code;
}

std::array<uint32_t, 12> TokenLeafWeights(const uint8_t* p) {
  // The complement is taken from 255, not 256, and P truncates at each step, so the weights add up
  // to less than 256.
  auto q = [&](int n) { return 255u - p[n]; };
  std::array<uint32_t, 12> w{};
  w[11] = P(p[0], p[1]);
  w[0] = P(q(1), p[0]);
  const uint32_t x = q(0);
  w[1] = P(p[2], x);
  const uint32_t a = P(q(2), x);
  const uint32_t b = P(p[3], a);
  w[2] = P(p[4], b);
  const uint32_t c = P(q(4), b);
  w[3] = P(p[5], c);
  w[4] = P(q(5), c);
  const uint32_t d = P(q(3), a);
  const uint32_t e = P(p[6], d);
  w[5] = P(p[7], e);
  w[6] = P(q(7), e);
  const uint32_t f = P(q(6), d);
  const uint32_t g = P(p[8], f);
  w[7] = P(p[9], g);
  w[8] = P(q(9), g);
  const uint32_t h = P(q(8), f);
  w[9] = P(p[10], h);
  w[10] = P(q(10), h);
  return w;
}

std::array<uint32_t, 9> RunLeafWeights(const uint8_t* r) {
  auto q = [&](int n) { return 255u - r[n]; };
  std::array<uint32_t, 9> w{};
  const uint32_t a = P(r[0], r[1]);
  w[0] = P(r[2], a);
  w[1] = P(q(2), a);
  const uint32_t b = P(q(1), r[0]);
  w[2] = P(r[3], b);
  w[3] = P(q(3), b);
  // Multiplying in this order matters, since the inner product is truncated before the outer one.
  const uint32_t c = P(P(q(0), r[4]), r[5]);
  w[4] = P(r[6], c);
  w[5] = P(q(6), c);
  const uint32_t d = P(P(q(0), r[4]), q(5));
  w[6] = P(r[7], d);
  w[7] = P(q(7), d);
  w[8] = P(q(0), q(4));
  return w;
}

}  // namespace vp6writer
