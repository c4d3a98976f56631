// Bit readers: boolean decoding with its renormalisation rules, Huffman symbols, and the end of
// every range (the plain reader is common/bit_reader.h, tested in tests/common).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bool_encoder.h"
#include "vp6/bool_decoder.h"
#include "vp6/huffman_reader.h"
#include "vp6/models.h"

namespace {

using namespace vp6;

// From the start range of 255 a decoded 0 ends at 256, one more than eight bits can hold, so the
// range field must be wider than a byte. The second call shows that 256 is stable under further
// zeros: half of it is 128, which doubles back to 256.
TEST(BoolDecoder, DecodeBitAfterRange255KeepsRange256) {
  const std::uint8_t zeros[8] = {};
  BoolDecoder d;
  InitBoolDecoder(d, zeros, zeros + 8);
  ASSERT_EQ(d.range, 255u);
  EXPECT_EQ(DecodeBit(d), 0);
  EXPECT_EQ(d.range, 256u);
  EXPECT_EQ(DecodeBit(d), 0);
  EXPECT_EQ(d.range, 256u);
}

TEST(BoolDecoder, DecodeBool128AndDecodeBitAgreeOnTheBitButNotOnTheState) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(64);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  BoolDecoder a;
  InitBoolDecoder(a, bytes.data(), bytes.data() + bytes.size());
  for (int step = 0; step < 200; ++step) {
    // Both calls start from copies of one state, so any difference afterwards comes from the call
    // itself and not from earlier steps.
    BoolDecoder b = a;
    BoolDecoder c = a;
    const int viaBool = DecodeBool(b, 128);
    const int viaBit = DecodeBit(c);
    ASSERT_EQ(viaBool, viaBit);
    // The two calls part when half the range is exactly 128: from 256 on either bit, from 255 on a
    // 0. DecodeBool then keeps 128, while DecodeBit doubles it to 256 and moves the value along
    // with it. From any other state they must leave the same range and value.
    const bool special = a.range == 256 || (a.range == 255 && viaBit == 0);
    EXPECT_EQ(b.range != c.range || b.value != c.value, special) << "step " << step;
    if (special) {
      EXPECT_EQ(c.range, 256u);
      EXPECT_EQ(b.range, 128u);
    }
    // Every third step continues from DecodeBool's state and the others from DecodeBit's, so the
    // walk can pass through ranges of both kinds.
    a = (step % 3 == 0) ? b : c;
  }
}

TEST(BoolDecoder, RoundTripsBoolsBitsAndLiteralsOfTheTestEncoder) {
  std::mt19937 random(11);
  struct Op {
    int kind;  // 0 bool, 1 bit, 2 literal
    std::uint32_t value;
    std::uint32_t prob;
  };
  std::vector<Op> ops;
  for (int i = 0; i < 5000; ++i) {
    const int kind = static_cast<int>(random() % 3);
    // The probability runs from 1 to 255 and is never 0. A bool or bit is 0 when its draw is below
    // it: with 255, only a draw of 255 gives a 1.
    const std::uint32_t prob = 1 + random() % 255;
    const std::uint32_t value = kind == 2 ? random() % 256 : (random() % 256 < prob ? 0u : 1u);
    ops.push_back({kind, value, prob});
  }
  vp6test::BoolEncoder e;
  for (const Op& op : ops) {
    if (op.kind == 0)
      e.Bool(static_cast<int>(op.value), op.prob);
    else if (op.kind == 1)
      e.Bit(static_cast<int>(op.value));
    else
      e.Literal(op.value, 8);
  }
  const std::vector<std::uint8_t> bytes = e.Finish();
  BoolDecoder d;
  InitBoolDecoder(d, bytes.data(), bytes.data() + bytes.size());
  // The operations must be replayed in the encoder's order and with the same probabilities,
  // because the stream stores neither. A single wrong step would also upset the ones after it.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::uint32_t got = op.kind == 0   ? static_cast<std::uint32_t>(DecodeBool(d, op.prob))
                              : op.kind == 1 ? static_cast<std::uint32_t>(DecodeBit(d))
                                             : DecodeLiteral(d, 8);
    ASSERT_EQ(got, op.value) << "operation " << i;
    ASSERT_GE(d.range, 128u);
    // The upper bound is 256 rather than 255 because DecodeBit may leave that range.
    ASSERT_LE(d.range, 256u);
  }
}

TEST(BoolDecoder, LiteralIsArithmeticDecodedNotTheFirstByte) {
  // (A first bit of 0 leaves range 256, after which DecodeBit reads plain bits.)
  const std::uint8_t bytes[4] = {0xDA, 0x00, 0x00, 0x00};
  BoolDecoder d;
  InitBoolDecoder(d, bytes, bytes + 4);
  EXPECT_NE(DecodeLiteral(d, 8), 0x5Au);
}

TEST(BoolDecoder, NeverReadsAtOrBeyondTheEnd) {
  // The decoder sits on the last bytes of a heap block: any read past them trips the sanitizer.
  for (std::size_t length : {0u, 1u, 3u, 4u, 5u}) {
    std::vector<std::uint8_t> bytes(length, 0xA7);
    const std::uint8_t* start = bytes.data();
    BoolDecoder d;
    InitBoolDecoder(d, start, start + length);
    // The 400 calls run through every probability from 0 to 255 at least once, including the 0
    // that the round trip leaves out. The decoded bits don't matter here.
    for (int i = 0; i < 400; ++i) DecodeBool(d, static_cast<std::uint32_t>(i % 256));
    for (int i = 0; i < 400; ++i) DecodeBit(d);
    // For blocks shorter than four bytes the position may still reach 4, so it must not be taken
    // as the number of bytes that were really there.
    EXPECT_LE(d.position, std::max<std::uint32_t>(4, static_cast<std::uint32_t>(length)));
  }
}

TEST(HuffmanBitReader, ReadsBitsAcrossReloadsAndStopsAtTheEnd) {
  const std::uint8_t bytes[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  HuffmanBitReader r;
  InitHuffmanReader(r, bytes, bytes + 6);
  EXPECT_EQ(ReadBits(r, 12), 0x123u);
  EXPECT_EQ(ReadBit(r), 0u);
  // Thirteen bits are gone, so this read takes the last three bits of the digit 4 and then 5, 6
  // and 7: 100 0101 0110 0111 is 0x4567.
  EXPECT_EQ(ReadBits(r, 15), 0x4567u);
  EXPECT_EQ(ReadBits(r, 16), 0x89ABu);
  // The cursor tells what has been loaded, not what has been consumed: it is at the end although
  // the four bits of the digit C are still unread. The next read pads them with zeros to 0xC0.
  EXPECT_EQ(r.cursor, bytes + 6);
  EXPECT_EQ(ReadBits(r, 8), 0xC0u);
  EXPECT_EQ(ReadBits(r, 16), 0u);
  EXPECT_EQ(r.cursor, bytes + 6);
}

TEST(HuffmanBitReader, SymbolStraddlingAReloadDecodesLikeOneInsideAWindow) {
  std::uint32_t weights[12];
  for (int i = 0; i < 12; ++i) weights[i] = static_cast<std::uint32_t>(1 + i * i);
  // Twelve leaves need eleven inner nodes of two entries each, hence 22.
  HuffmanTreeEntry tree[22];
  BuildHuffmanTree(weights, 12, tree);
  // Every symbol's code, found by walking the tree.
  std::vector<std::vector<int>> codes(12);
  std::vector<std::pair<int, std::vector<int>>> stack{{0, {}}};
  while (!stack.empty()) {
    // The pair is copied out before the pop, which destroys the stored element.
    auto [node, prefix] = stack.back();
    stack.pop_back();
    for (int bit = 0; bit < 2; ++bit) {
      std::vector<int> code = prefix;
      code.push_back(bit);
      // An odd entry is a leaf holding its symbol shifted left by one; an even entry is the index
      // of the next pair.
      const int entry = tree[node + bit];
      if (entry & 1)
        codes[entry >> 1] = code;
      else
        stack.push_back({entry, code});
    }
  }
  for (int symbol = 0; symbol < 12; ++symbol) {
    const std::vector<int>& code = codes[symbol];
    ASSERT_FALSE(code.empty());
    // A code of three bits is tried after 30 and 31 leading bits, so it has at least one bit on
    // each side of bit 32.
    for (int lead = 32 - static_cast<int>(code.size()) + 1; lead < 32; ++lead) {
      // `lead` padding bits, then the code, so that it straddles the 32-bit boundary.
      std::vector<int> bits(static_cast<std::size_t>(lead), 0);
      bits.insert(bits.end(), code.begin(), code.end());
      std::vector<std::uint8_t> bytes((bits.size() + 7) / 8 + 4, 0);
      for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      HuffmanBitReader r;
      InitHuffmanReader(r, bytes.data(), bytes.data() + bytes.size());
      if (lead > 16)
        ReadBits(r, 16), ReadBits(r, lead - 16);
      else
        ReadBits(r, lead);
      EXPECT_EQ(DecodeSymbol(r, tree), symbol) << "lead " << lead;
    }
  }
}

}  // namespace
