// Coefficient tokens: the selector covers every coefficient written, the
// boolean token syntax, and the Huffman skip counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_decoder.h"
#include "test_dsp.h"
#include "vp6/block/tokens.h"
#include "vp6/frame_driver.h"
#include "vp6/models.h"
#include "vp6/tables/coefficient_tables.h"

namespace {

using namespace vp6;

TEST(CoveringSelector, KeepsSelectorsThatCoverAndWidensThoseThatDoNot) {
  struct Case {
    int selector, highest, expected;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 1},   {1, 1, 2},    {1, 2, 2},    {2, 2, 2},    {3, 2, 3},    {3, 3, 4}, {3, 9, 4},
      {4, 9, 4}, {10, 9, 10}, {10, 10, 11}, {10, 40, 11}, {11, 63, 11}, {64, 63, 64}, {2, 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CoveringSelector(c.selector, c.highest), c.expected) << c.selector << " " << c.highest;
}

class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_ = vp6test::DecoderWithSize(2, 2);
    ASSERT_TRUE(decoder_);
    s_ = DecoderState(decoder_.get());
    std::memset(s_->acProbs, 128, sizeof s_->acProbs);
    std::memset(s_->dcContextProbs, 128, sizeof s_->dcContextProbs);
    std::memset(s_->dcProbs, 128, sizeof s_->dcProbs);
    std::memset(s_->runProbs, 128, sizeof s_->runProbs);
    std::memcpy(s_->bandTable, kBoolBandTable, sizeof s_->bandTable);
    ResetDcContexts(*s_);
    PointBlockContextsAtRow(*s_, 3);
  }
  void UseScan(int version, const std::uint8_t (&reorder)[64]) {
    s_->version = static_cast<std::uint32_t>(version);
    std::memcpy(s_->reorderTable, reorder, 64);
    RebuildScan(*s_);
    for (int k = 0; k < 64; ++k) s_->storagePositionTable[k] = s_->scanOrder[k];
  }
  void Decode(vp6test::BoolEncoder& e) {
    bytes_ = e.Finish();
    BoolDecoder d;
    InitBoolDecoder(d, bytes_.data(), bytes_.data() + bytes_.size());
    DeriveTokenTables(*s_);
    DecodeMacroblockTokensBool(*s_, d);
  }
  // Zero DC, end of block at index 1.
  static void EmptyBlock(vp6test::BoolEncoder& e) {
    e.Bool(0, 128);
    e.Bool(0, 128);
    e.Bool(0, 128);
  }
  vp6test::DecoderPtr decoder_;
  Vp6DecoderState* s_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(TokenTest, Version6ReorderedScanGetsAVariantThatCoversTheLastCoefficient) {
  std::uint8_t reorder[64];
  std::fill(std::begin(reorder), std::end(reorder), 15);
  reorder[3] = 0;
  reorder[2] = 1;
  reorder[1] = 2;  // scan 0, 3, 2, 1, 4, 5, ...
  UseScan(6, reorder);
  ASSERT_EQ(s_->scanOrder[1], 3);
  ASSERT_EQ(s_->endPositionTable[2], 3);  // names the three-coefficient variant

  vp6test::BoolEncoder e;
  e.Bool(0, 128);  // zero DC
  e.Bool(1, 128);  // index 1: nonzero
  e.Bool(0, 128);  // token one
  e.Bit(0);        // +
  e.Bool(0, 128);  // index 2: end of block
  e.Bool(0, 128);
  for (int b = 1; b < 6; ++b) EmptyBlock(e);
  Decode(e);
  BlockContext& block = s_->blocks[0];
  EXPECT_EQ(block.coefficients[3], 1);
  EXPECT_EQ(block.transformSelector, 4);  // the ten-coefficient variant reads position 3

  vp6test::Dsp().inverseTransform[block.transformSelector](block.coefficients, block.dequantFactors, block.residual);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block.coefficients[i], 0) << "position " << i << " left behind";
}

TEST_F(TokenTest, HighestPositionIsFollowedOnlyWhenASelectorCouldMissOne) {
  std::uint8_t reorder[64];
  std::memcpy(reorder, kReorderDefault, 64);
  struct Case {
    int version;
    bool swapped;  // scan 0, 3, 2, 1, ...: index 2 ends with position 3 written and largest position 3
    int expected;
  };
  for (const Case c : {Case{8, false, 1}, Case{6, false, 1}, Case{8, true, 1}, Case{6, true, 0}}) {
    std::fill(std::begin(reorder), std::end(reorder), 15);
    if (c.swapped) {
      reorder[3] = 0;
      reorder[2] = 1;
      reorder[1] = 2;
    } else {
      std::memcpy(reorder, kReorderDefault, 64);
    }
    UseScan(c.version, reorder);
    DeriveTokenTables(*s_);
    EXPECT_EQ(s_->selectorsCover, c.expected) << "version " << c.version << " swapped " << c.swapped;
  }
}

TEST_F(TokenTest, DefaultScanSelectorsStandUnchanged) {
  std::uint8_t reorder[64];
  std::memcpy(reorder, kReorderDefault, 64);
  UseScan(6, reorder);
  vp6test::BoolEncoder e;
  e.Bool(0, 128);  // zero DC
  e.Bool(1, 128);  // index 1: one
  e.Bool(0, 128);
  e.Bit(1);        // -
  e.Bool(1, 128);  // index 2: one
  e.Bool(0, 128);
  e.Bit(0);
  e.Bool(0, 128);  // index 3: end of block
  e.Bool(0, 128);
  for (int b = 1; b < 6; ++b) EmptyBlock(e);
  Decode(e);
  EXPECT_EQ(s_->blocks[0].coefficients[1], -1);
  EXPECT_EQ(s_->blocks[0].coefficients[2], 1);
  EXPECT_EQ(s_->blocks[0].transformSelector, 3);
  EXPECT_EQ(s_->blocks[1].transformSelector, 1);
}

TEST_F(TokenTest, ZeroRunSkipsNodeZeroAndLongRunEndsTheBlock) {
  std::uint8_t reorder[64];
  std::memcpy(reorder, kReorderDefault, 64);
  UseScan(8, reorder);
  vp6test::BoolEncoder e;
  // Block 0: DC = 2 (node 0 = 1, node 2 = 1, node 3 = 0, node 4 = 0), sign -.
  e.Bool(1, 128);
  e.Bool(1, 128);
  e.Bool(0, 128);
  e.Bool(0, 128);
  e.Bit(1);
  // Index 1: zero run (node 0 = 0, node 1 = 1) of 3 (R0 = 0, R1 = 1, R3 = 0).
  e.Bool(0, 128);
  e.Bool(1, 128);
  e.Bool(0, 128);
  e.Bool(1, 128);
  e.Bool(0, 128);
  // Index 4: node 0 is not read; token one at zigzag 4.
  e.Bool(0, 128);
  e.Bit(0);
  // Index 5: zero run of 9 + 63 = 72 (R0 = 1, R4 = 1, six bits all 1): ends the block.
  e.Bool(0, 128);
  e.Bool(1, 128);
  e.Bool(1, 128);
  e.Bool(1, 128);
  for (int i = 0; i < 6; ++i) e.Bool(1, 128);
  for (int b = 1; b < 6; ++b) EmptyBlock(e);
  Decode(e);
  const BlockContext& block = s_->blocks[0];
  EXPECT_EQ(block.coefficients[0], -2);
  EXPECT_EQ(block.coefficients[4], 1);
  EXPECT_EQ(block.transformSelector, 64);
  EXPECT_EQ(s_->blocks[1].transformSelector, 2);
  EXPECT_EQ(s_->leftDc[0].dcNonzero, 0);  // block 1 had a zero DC
}

TEST_F(TokenTest, LargestCategorySixValue) {
  std::uint8_t reorder[64];
  std::memcpy(reorder, kReorderDefault, 64);
  UseScan(8, reorder);
  vp6test::BoolEncoder e;
  e.Bool(1, 128);  // nonzero DC
  e.Bool(1, 128);  // node 2
  e.Bool(1, 128);  // node 3
  e.Bool(1, 128);  // node 6
  e.Bool(1, 128);  // node 8
  e.Bool(1, 128);  // node 10: category 6
  for (int i = 0; i < 11; ++i) e.Bool(1, kCategoryBitProbs[5][i]);
  e.Bit(1);
  e.Bool(0, 128);  // end of block at index 1
  e.Bool(0, 128);
  for (int b = 1; b < 6; ++b) EmptyBlock(e);
  Decode(e);
  EXPECT_EQ(s_->blocks[0].coefficients[0], -2114);
}

// Huffman: a writer of tree codes for the test, from the decoder's own trees.
struct HuffmanBits {
  std::vector<int> bits;
  void Raw(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((value >> i) & 1));
  }
  void Symbol(const HuffmanTreeEntry* tree, int symbol) {
    std::vector<int> path;
    ASSERT_TRUE(Find(tree, 0, symbol, path));
    bits.insert(bits.end(), path.begin(), path.end());
  }
  static bool Find(const HuffmanTreeEntry* tree, int node, int symbol, std::vector<int>& path) {
    for (int bit = 0; bit < 2; ++bit) {
      const int entry = tree[node + bit];
      path.push_back(bit);
      if ((entry & 1) ? (entry >> 1) == symbol : Find(tree, entry, symbol, path)) return true;
      path.pop_back();
    }
    return false;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out((bits.size() + 7) / 8 + 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
  }
};

TEST_F(TokenTest, HuffmanSkipCountersCarryAcrossBlocksAndMacroblocks) {
  std::uint8_t reorder[64];
  std::memcpy(reorder, kReorderDefault, 64);
  UseScan(8, reorder);
  std::memcpy(s_->bandTable, kHuffmanBandTable, sizeof s_->bandTable);
  BuildHuffmanTrees(*s_);
  s_->skipDcCount[0] = s_->skipDcCount[1] = s_->skipAcCount[0] = s_->skipAcCount[1] = 0;
  HuffmanBits h;
  // Block 0: zero DC with skip count 3 (v = 2, then 2 bits = 0), then AC end of block at
  // index 1 with skip count 1 (v = 0).
  h.Symbol(s_->dcTrees[0], TokenZero);
  h.Raw(2, 2);
  h.Raw(0, 2);
  h.Symbol(s_->acTrees[0][0][0], TokenEndOfBlock);
  h.Raw(0, 2);
  // Blocks 1, 2: DC skipped; AC: token 3 then end of block.
  for (int b = 1; b < 3; ++b) {
    h.Symbol(s_->acTrees[0][0][0], 3);
    h.Raw(0, 1);
    h.Symbol(s_->acTrees[2][0][1], TokenEndOfBlock);
  }
  // Block 3: DC end of block ends the block at once.
  h.Symbol(s_->dcTrees[0], TokenEndOfBlock);
  // Block 4: DC category 1 (extra bit 1 -> 6), sign -, AC end of block at 1 with skip 2 (v = 1).
  h.Symbol(s_->dcTrees[1], TokenCategory1);
  h.Raw(1, 1);
  h.Raw(1, 1);
  h.Symbol(s_->acTrees[2][1][0], TokenEndOfBlock);
  h.Raw(1, 2);
  // Block 5: DC one; its AC is skipped by block 4's count.
  h.Symbol(s_->dcTrees[1], 1);
  h.Raw(0, 1);
  const std::vector<std::uint8_t> bytes = h.Bytes();
  InitHuffmanReader(s_->huffmanReader, bytes.data(), bytes.data() + bytes.size());
  DecodeMacroblockTokensHuffman(*s_);
  EXPECT_EQ(s_->blocks[0].transformSelector, s_->endPositionTable[1]);
  EXPECT_EQ(s_->blocks[1].coefficients[1], 3);
  EXPECT_EQ(s_->blocks[1].coefficients[0], 0);
  EXPECT_EQ(s_->blocks[3].transformSelector, s_->endPositionTable[0]);
  EXPECT_EQ(s_->blocks[4].coefficients[0], -6);
  EXPECT_EQ(s_->blocks[5].coefficients[0], 1);
  EXPECT_EQ(s_->blocks[5].transformSelector, s_->endPositionTable[1]);
  EXPECT_EQ(s_->skipDcCount[0], 0);
  EXPECT_EQ(s_->skipAcCount[1], 0);
  EXPECT_EQ(s_->skipAcCount[0], 0);
}

}  // namespace
