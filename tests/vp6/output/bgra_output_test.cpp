// The decoder's BGRA descriptor: orientation (negative stride, bottom-up) and refused or absent
// descriptors.
#include "vp6/bgra_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bgra_test_picture.h"
#include "common/cpu.h"

namespace vp6 {
namespace {

using picture_test::kGuard;
using picture_test::TestPicture;
using picture_test::TestTarget;

// Converts small random pictures to BGRA through hand-built output descriptors and checks where
// the pixels land. The fixture builds the converter once per test, and the targets start out
// filled with guard words, so stray writes can be seen. A plain top-down conversion is the
// reference for the two flipped forms. The second test covers descriptors and pictures that must
// leave the target as it was.
BgraOutputDesc TopDownDesc(TestTarget& target) {
  return {kBgraFormat, target.width, target.height, 0, target.rowWords * 4, target.Row(0)};
}

class BgraOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { picture::BuildBgraConverter(converter_, common::CpuFlags()); }
  picture::BgraConverter converter_{};
};

TEST_F(BgraOutputTest, NegativeStrideAndBottomUpGiveTheSameOrientation) {
  std::mt19937 rng(3);
  // Both dimensions are odd, so the last column and row have no partner sharing their chroma
  // sample.
  const int w = 21, h = 9;
  TestPicture pic(w, h, rng);
  TestTarget top(w, h), negative(w, h), bottomUp(w, h);
  const BgraOutputDesc topDesc = TopDownDesc(top);
  ASSERT_EQ(ConvertFrameToBgra(converter_, &topDesc, pic.View(false), w, h), 0);
  // The importer's form: pixels at the last buffer row, negative stride.
  const BgraOutputDesc negDesc{kBgraFormat, w, h, 0, -negative.rowWords * 4, negative.Row(h - 1)};
  ASSERT_EQ(ConvertFrameToBgra(converter_, &negDesc, pic.View(false), w, h), 0);
  // Here the pointer is at the first buffer row and the stride is positive; only the flag asks for
  // the flip.
  const BgraOutputDesc upDesc{kBgraFormat, w, h, 1, bottomUp.rowWords * 4, bottomUp.Row(0)};
  ASSERT_EQ(ConvertFrameToBgra(converter_, &upDesc, pic.View(false), w, h), 0);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      // Picture row 0 has to be at buffer row 8 in both forms.
      ASSERT_EQ(negative.Pixel(x, h - 1 - row), top.Pixel(x, row));
      ASSERT_EQ(bottomUp.Pixel(x, h - 1 - row), top.Pixel(x, row));
    }
  }
  EXPECT_TRUE(negative.GuardsIntact());
  EXPECT_TRUE(bottomUp.GuardsIntact());
}

TEST_F(BgraOutputTest, RefusedOrAbsentTargetsWriteNothing) {
  std::mt19937 rng(9);
  TestPicture pic(16, 4, rng);
  TestTarget target(16, 4);
  BgraOutputDesc desc = TopDownDesc(target);
  desc.format = 4;
  EXPECT_EQ(ConvertFrameToBgra(converter_, &desc, pic.View(false), 16, 4), kBgraFormatRefused);
  // An absent target counts as success with nothing to do, unlike the wrong format above.
  EXPECT_EQ(ConvertFrameToBgra(converter_, nullptr, pic.View(false), 16, 4), 0);
  desc.format = kBgraFormat;
  picture::PictureView noLuma = pic.View(false);
  noLuma.y = nullptr;
  EXPECT_EQ(ConvertFrameToBgra(converter_, &desc, noLuma, 16, 4), 0);
  // The format is valid again, so the refusal comes from asking for 17 columns where there are 16.
  EXPECT_EQ(ConvertFrameToBgra(converter_, &desc, pic.View(false), 17, 4), kBgraFormatRefused);
  EXPECT_TRUE(std::all_of(target.words.begin(), target.words.end(), [](std::uint32_t w) { return w == kGuard; }));
}

}  // namespace
}  // namespace vp6
