// Macroblock modes and vectors: candidate search, vector coding, vector
// limits and the four-vector chroma rounding.
#include <gtest/gtest.h>

#include "test_decoder.h"
#include "vp6/macroblock.h"

namespace {

using namespace vp6;

// Gives the mode and vector decoding a state with known probabilities: with 128 everywhere, a test
// can encode its decisions without deriving the models first. The 9 x 11 picture has 15 x 17
// macroblocks with its border, and picture positions start at (3, 3).
class MacroblockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_ = vp6test::DecoderWithSize(9, 11);
    ASSERT_TRUE(decoder_);
    s_ = DecoderState(decoder_.get());
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 10; ++j) {
        s_->modeRepeatProbs[c][j] = 128;
        for (int n = 0; n < 9; ++n) s_->modeTreeProbs[c][j][n] = 128;
      }
    for (auto& p : s_->vectorProbs) {
      p.signProb = p.isLongProb = 128;
      std::fill(std::begin(p.shortTree), std::end(p.shortTree), 128);
      std::fill(std::begin(p.longBits), std::end(p.longBits), 128);
    }
  }
  // Plants a decoded neighbour. There is one vector map per reference kind, so the vector goes
  // into the map that belongs to the mode and the other map gets zero, which keeps the neighbour
  // out of the other kind's search.
  void Put(int row, int column, std::uint8_t mode, MotionVector v) {
    const int i = row * s_->borderedColumns + column;
    s_->modeMap[i] = mode;
    for (std::uint32_t kind = 1; kind <= 2; ++kind)
      VectorMapOfKind(*s_, kind)[i] = kReferenceKindOfMode[mode] == kind ? v : MotionVector{0, 0};
  }
  // The bytes are stored in a member because the boolean decoder reads from that memory later,
  // after Feed has returned.
  void Feed(vp6test::BoolEncoder& e) {
    bytes_ = e.Finish();
    InitBoolDecoder(s_->boolDecoder, bytes_.data(), bytes_.data() + bytes_.size());
  }
  // Encodes "not the previous mode (0), then mode 3" for the all-128 tree.
  static void EncodeNearestMode(vp6test::BoolEncoder& e) {
    e.Bool(0, 128);
    e.Bool(0, 128);
    e.Bool(1, 128);
    e.Bool(0, 128);
  }
  // Decodes mode 8 (not previous, t0 = 1, t2 = 1, t6 = 1, t8 = 0) at (row, column).
  bool DecodeNearestGoldenAt(int row, int column) {
    vp6test::BoolEncoder e;
    e.Bool(0, 128);
    e.Bool(1, 128);
    e.Bool(1, 128);
    e.Bool(1, 128);
    e.Bool(0, 128);
    Feed(e);
    // Loops call the helper repeatedly, so the previous mode is reset to give each call the same
    // start.
    s_->previousMode = 0;
    return DecodeMacroblockHeader(*s_, row, column);
  }
  // Decodes a macroblock that takes over its nearest candidate. The result is false when that
  // vector lies outside the limits for the position.
  bool DecodeNearestAt(int row, int column) {
    vp6test::BoolEncoder e;
    EncodeNearestMode(e);
    Feed(e);
    s_->previousMode = 0;
    return DecodeMacroblockHeader(*s_, row, column);
  }
  vp6test::DecoderPtr decoder_;
  Vp6DecoderState* s_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(MacroblockTest, FirstMacroblockHasNoCandidates) {
  const Candidates c = FindCandidates(*s_, 3, 3, 1);
  EXPECT_EQ(PackVector(c.nearest), 0u);
  EXPECT_EQ(PackVector(c.nearVector), 0u);
  // 12 stands for no candidate found; context 1 goes with it.
  EXPECT_EQ(c.nearestIndex, 12);
  EXPECT_EQ(c.vectorContext, 1);
}

TEST_F(MacroblockTest, ZeroVectorsAndRepeatsOfNearestAreNoCandidates) {
  Put(4, 5, InterZeroPrevious, {0, 0});      // index 0 (above): zero vector
  Put(5, 4, InterDeltaPrevious, {6, -2});    // index 1 (left): nearest
  Put(4, 4, InterNearestPrevious, {6, -2});  // index 2: equal to nearest
  Put(4, 6, InterDeltaGolden, {9, 9});       // index 3: golden kind
  Put(3, 5, InterNearPrevious, {-5, 1});     // index 4: near
  Candidates c = FindCandidates(*s_, 5, 5, 1);
  EXPECT_EQ(c.nearestIndex, 1);
  EXPECT_EQ(c.nearest.x, 6);
  EXPECT_EQ(c.nearest.y, -2);
  EXPECT_EQ(c.nearVector.x, -5);
  EXPECT_EQ(c.nearVector.y, 1);
  // Context 0 means that both nearest and near were found.
  EXPECT_EQ(c.vectorContext, 0);
  // The search for kind 2 skips the neighbours of kind 1, so the vector at index 3 becomes its
  // nearest and no near is left.
  c = FindCandidates(*s_, 5, 5, 2);
  EXPECT_EQ(c.nearestIndex, 3);
  EXPECT_EQ(c.nearest.x, 9);
  EXPECT_EQ(PackVector(c.nearVector), 0u);
}

TEST_F(MacroblockTest, OnlyNearestGivesContext2) {
  Put(4, 5, InterFourVectors, {1, 1});
  const Candidates c = FindCandidates(*s_, 5, 5, 1);
  EXPECT_EQ(c.nearestIndex, 0);
  EXPECT_EQ(c.vectorContext, 2);
}

TEST_F(MacroblockTest, HorizontalVectorLimitsAtTheLeftAndRightColumns) {
  const int row = 5;
  // The last picture column: 17 - 4 = 13.
  const int right = s_->borderedColumns - 4;
  struct Case {
    int column;
    std::int16_t x;
    bool accepted;
  };
  for (const Case c : {Case{3, -376, true}, Case{3, -377, false}, Case{right, 375, true}, Case{right, 376, false}}) {
    // The vector under test is planted above the macroblock, where the search finds it first and
    // the nearest mode takes it over unchanged.
    Put(row - 1, c.column, InterNearestPrevious, {c.x, 0});
    EXPECT_EQ(DecodeNearestAt(row, c.column), c.accepted) << "column " << c.column << " x " << c.x;
    // Mode and block vectors are filled in even when the vector is refused, so these checks hold
    // for the rejected cases as well.
    EXPECT_EQ(s_->currentMode, InterNearestPrevious);
    EXPECT_EQ(s_->blocks[5].vectorX, c.x);
  }
}

TEST_F(MacroblockTest, VerticalVectorLimitsAtTheTopAndBottomRows) {
  // The last picture row: 15 - 4 = 11.
  const int bottom = s_->borderedRows - 4;
  struct Case {
    int row;
    std::int16_t y;
    bool accepted;
  };
  for (const Case c : {Case{3, -184, true}, Case{3, -185, false}, Case{bottom, 183, true}, Case{bottom, 184, false}}) {
    Put(c.row, 4, InterNearestPrevious, {0, c.y});  // the left neighbour of column 5
    EXPECT_EQ(DecodeNearestAt(c.row, 5), c.accepted) << "row " << c.row << " y " << c.y;
  }
}

// The candidate is found, but at index 2, above and to the left. The coded delta of +1 is
// therefore added to zero and gives 1, not 41.
TEST_F(MacroblockTest, DeltaModeUsesNearestOnlyWhenFoundAboveOrLeft) {
  Put(4, 4, InterNearestPrevious, {40, 40});  // index 2: not a base for deltas
  vp6test::BoolEncoder e;
  // Mode 2: not previous (0), t0 = 0, t1 = 0, t3 = 1; then x = +1 and y = 0 in the short form.
  e.Bool(0, 128);
  e.Bool(0, 128);
  e.Bool(0, 128);
  e.Bool(1, 128);
  e.Bool(0, 128);  // x: short
  e.Bool(0, 128);  // shortTree[0] = 0
  e.Bool(0, 128);  // shortTree[1] = 0
  e.Bool(1, 128);  // shortTree[2] = 1 -> 1
  e.Bool(0, 128);  // sign +
  e.Bool(0, 128);  // y: short
  e.Bool(0, 128);
  e.Bool(0, 128);
  e.Bool(0, 128);  // 0, no sign
  Feed(e);
  s_->previousMode = 0;
  ASSERT_TRUE(DecodeMacroblockHeader(*s_, 5, 5));
  EXPECT_EQ(s_->currentMode, InterDeltaPrevious);
  EXPECT_EQ(s_->blocks[0].vectorX, 1);
  EXPECT_EQ(s_->blocks[0].vectorY, 0);
  // The finished vector is also stored in the map of its reference kind, where later macroblocks
  // find it as a candidate.
  EXPECT_EQ(VectorMapOfKind(*s_, 1)[5 * s_->borderedColumns + 5].x, 1);
}

// Bit 3 is coded last because it may be implied: a long value with bits 4 to 7 clear must have it
// set, as smaller values use the short form.
TEST_F(MacroblockTest, LongVectorFormReadsBit3OnlyWhenAHighBitIsSet) {
  vp6test::BoolEncoder e;
  e.Bool(1, 128);                              // long
  for (int i = 0; i < 7; ++i) e.Bool(0, 128);  // bits 0, 1, 2, 7, 6, 5, 4
  e.Bool(0, 128);                              // sign: +
  e.Bool(1, 128);                              // long
  for (int i = 0; i < 6; ++i) e.Bool(0, 128);  // bits 0, 1, 2, 7, 6, 5
  e.Bool(1, 128);                              // bit 4
  e.Bool(1, 128);                              // bit 3
  e.Bool(1, 128);                              // sign: -
  // A marker after the two components: it reads back correctly only if they consumed exactly the
  // bits encoded for them.
  e.Literal(0xA5, 8);
  Feed(e);
  BoolWindow w = LoadBoolWindow(s_->boolDecoder);
  // No bit is set, so the implied bit 3 alone gives 8, added to the base 0.
  EXPECT_EQ(DecodeVectorComponent(*s_, w, 0, 0), 8);
  // Bits 4 and 3 give 16 + 8 = 24, the sign makes it negative, and the base 100 is added: 76.
  EXPECT_EQ(DecodeVectorComponent(*s_, w, 1, 100), 100 - 24);
  // The window holds the reading position while it is in use, so it is stored back before the
  // plain decoder reads on.
  StoreBoolWindow(w, s_->boolDecoder);
  EXPECT_EQ(DecodeLiteral(s_->boolDecoder, 8), 0xA5u);
}

TEST(FourVectors, ChromaVectorIsTheQuarterOfTheSumRoundedAwayFromZero) {
  EXPECT_EQ(ChromaFromLumaSum(1 + 2 + 1 + 2), 2);
  EXPECT_EQ(ChromaFromLumaSum(-1 - 2 - 1 - 2), -2);
  EXPECT_EQ(ChromaFromLumaSum(-2), -1);
  EXPECT_EQ(ChromaFromLumaSum(2), 1);
  EXPECT_EQ(ChromaFromLumaSum(1), 0);
  EXPECT_EQ(ChromaFromLumaSum(-1), 0);
  EXPECT_EQ(ChromaFromLumaSum(-3), -1);
  EXPECT_EQ(ChromaFromLumaSum(0), 0);
}

TEST_F(MacroblockTest, FourVectorMacroblockGivesChromaTheRoundedMeanAndStoresBlock3) {
  Put(4, 5, InterNearestPrevious, {-1, 3});  // nearest (index 0)
  Put(4, 6, InterNearestPrevious, {-2, 5});  // near
  vp6test::BoolEncoder e;
  // Mode 7: not previous, t0 = 1, t2 = 0, t5 = 1.
  e.Bool(0, 128);
  e.Bool(1, 128);
  e.Bool(0, 128);
  e.Bool(1, 128);
  // Sub-modes: 2 (nearest), 3 (near), 0 (zero), 2 (nearest).
  e.Bit(1), e.Bit(0);
  // A sub-mode is two plain bits, high bit first, without a probability from the models.
  e.Bit(1), e.Bit(1);
  e.Bit(0), e.Bit(0);
  e.Bit(1), e.Bit(0);
  Feed(e);
  s_->previousMode = 0;
  ASSERT_TRUE(DecodeMacroblockHeader(*s_, 5, 5));
  EXPECT_EQ(s_->currentMode, InterFourVectors);
  EXPECT_EQ(s_->blocks[1].vectorX, -2);
  EXPECT_EQ(s_->blocks[2].vectorX, 0);
  // The x sum is -4, so chroma gets -1; the y sum is 11, and 2.75 rounds to 3.
  EXPECT_EQ(s_->blocks[4].vectorX, ChromaFromLumaSum(-1 - 2 + 0 - 1));
  EXPECT_EQ(s_->blocks[5].vectorY, ChromaFromLumaSum(3 + 5 + 0 + 3));
  const MotionVector stored = VectorMapOfKind(*s_, 1)[5 * s_->borderedColumns + 5];
  EXPECT_EQ(stored.x, -1);
  EXPECT_EQ(stored.y, 3);
}

TEST_F(MacroblockTest, GoldenNearestWithoutGoldenCandidatesIsZero) {
  Put(4, 5, InterNearestPrevious, {7, 7});
  ASSERT_TRUE(DecodeNearestGoldenAt(5, 5));
  EXPECT_EQ(s_->currentMode, InterNearestGolden);
  // The context comes from the search for kind 1, which found (7, 7) as its nearest, even though
  // the mode decoded here uses the golden kind.
  EXPECT_EQ(s_->vectorContext, 2);
  EXPECT_EQ(PackVector({s_->blocks[0].vectorX, s_->blocks[0].vectorY}), 0u);
}

// Follows a golden vector from one macroblock to the next: it is taken from above, stored at (5,
// 5), and then found there by the neighbour on the right.
TEST_F(MacroblockTest, GoldenMacroblockVectorIsACandidateOfTheGoldenKindOnly) {
  Put(4, 5, InterNearestGolden, {5, -3});
  ASSERT_TRUE(DecodeNearestGoldenAt(5, 5));
  EXPECT_EQ(s_->currentMode, InterNearestGolden);
  EXPECT_EQ(s_->blocks[3].vectorX, 5);
  EXPECT_EQ(s_->blocks[3].vectorY, -3);
  // Seen from the right: (5, 5) is the left neighbour (index 1), (4, 5) an equal vector after it.
  const Candidates golden = FindCandidates(*s_, 5, 6, 2);
  EXPECT_EQ(golden.nearestIndex, 1);
  EXPECT_EQ(golden.nearest.x, 5);
  EXPECT_EQ(golden.nearest.y, -3);
  // The equal vector at (4, 5) does not count as near, so the context is 2 and not 0.
  EXPECT_EQ(golden.vectorContext, 2);
  // For the other kind both neighbours are invisible, which gives the result of an empty search.
  const Candidates previous = FindCandidates(*s_, 5, 6, 1);
  EXPECT_EQ(previous.nearestIndex, 12);
  EXPECT_EQ(previous.vectorContext, 1);
}

}  // namespace
