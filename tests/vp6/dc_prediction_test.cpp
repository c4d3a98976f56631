// DC prediction from neighbours of the same reference kind.
#include <gtest/gtest.h>

#include "test_decoder.h"
#include "vp6/frame_driver.h"

namespace {

using namespace vp6;

// PredictDc works in place: coefficients[0] goes in as the coded difference and comes out as the
// full DC value. Row 3 is the first picture row, below three rows of border macroblocks.
class DcPredictionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_ = vp6test::DecoderWithSize(2, 2);
    ASSERT_TRUE(decoder_);
    s_ = DecoderState(decoder_.get());
    ResetDcContexts(*s_);
    PointBlockContextsAtRow(*s_, 3);
  }
  void SetDc(const std::int16_t (&dc)[6]) {
    for (int b = 0; b < 6; ++b) s_->blocks[b].coefficients[0] = dc[b];
  }
  void ClearDc() {
    for (BlockContext& b : s_->blocks) b.coefficients[0] = 0;
  }
  vp6test::DecoderPtr decoder_;
  Vp6DecoderState* s_ = nullptr;
};

TEST_F(DcPredictionTest, FrameStartsFromZeroLumaAnd128Chroma) {
  EXPECT_EQ(s_->previousDc[0][0], 0);
  EXPECT_EQ(s_->previousDc[1][0], 128);
  EXPECT_EQ(s_->previousDc[2][0], 128);
  for (int plane = 0; plane < 3; ++plane)
    for (int kind = 1; kind < 3; ++kind) EXPECT_EQ(s_->previousDc[plane][kind], 0);
  s_->currentMode = Intra;
  // Blocks 1 to 3 carry a zero difference, so their results are the bare prediction.
  SetDc({5, 0, 0, 0, -3, 2});
  PredictDc(*s_);
  EXPECT_EQ(s_->blocks[0].coefficients[0], 5);
  EXPECT_EQ(s_->blocks[1].coefficients[0], 5);  // from block 0 on its left
  EXPECT_EQ(s_->blocks[2].coefficients[0], 5);  // from block 0 above it
  EXPECT_EQ(s_->blocks[3].coefficients[0], 5);  // mean of blocks 1 and 2
  // The chroma start value is added to the difference: 128 - 3 = 125 here, and 128 + 2 = 130 for
  // block 5.
  EXPECT_EQ(s_->blocks[4].coefficients[0], 125);
  EXPECT_EQ(s_->blocks[5].coefficients[0], 130);
}

TEST_F(DcPredictionTest, NeighboursOfAnotherReferenceKindAreIgnored) {
  s_->currentMode = Intra;
  SetDc({40, 0, 0, 0, 0, 0});
  PredictDc(*s_);
  // Moves one macroblock to the right, which makes the intra macroblock just predicted the left
  // neighbour of the next one.
  AdvanceBlockContexts(*s_);
  ClearDc();
  s_->currentMode = InterZeroPrevious;  // reference kind 1
  SetDc({7, 0, 0, 0, 0, 0});
  PredictDc(*s_);
  EXPECT_EQ(s_->blocks[0].coefficients[0], 7);  // left is intra: previousDc[luma][1] = 0
  EXPECT_EQ(s_->blocks[1].coefficients[0], 7);
  EXPECT_EQ(s_->blocks[4].coefficients[0], 0);  // no 128 for inter chroma
  // The last DC is kept per reference kind: the inter macroblock writes entry 1 and leaves the
  // intra value 40 in entry 0.
  EXPECT_EQ(s_->previousDc[0][1], 7);
  EXPECT_EQ(s_->previousDc[0][0], 40);
}

// The sum has to be odd and negative to show the rounding: division gives -3 / 2 = -1, where an
// arithmetic right shift would give -2.
TEST_F(DcPredictionTest, MeanOfLeftAndAboveIsHalvedTowardZero) {
  s_->currentMode = Intra;
  SetDc({-3, 3, 0, 0, 0, 0});
  PredictDc(*s_);
  // Block 0 = -3, block 1 = 0 (predicted -3, plus 3), block 2 = -3;
  // block 3: (0 + -3) / 2 toward zero = -1.
  EXPECT_EQ(s_->blocks[1].coefficients[0], 0);
  EXPECT_EQ(s_->blocks[2].coefficients[0], -3);
  EXPECT_EQ(s_->blocks[3].coefficients[0], -1);
}

}  // namespace
