/*
 * Checks the conversion of planar pictures into 32-bit BGRA for two colour matrices, each in video
 * and full range. Plain tests cover the tables and single pixels, against fixed numbers, a
 * channel-by-channel calculation and the matrix in floating point. Parameterised tests then
 * convert whole pictures through ConvertToBgra at each available CPU level, comparing the target
 * with the same channel-by-channel result. Guard words around the target show stray writes, and
 * refused calls must leave it unchanged.
 */
#include "picture/bgra_converter.h"

#include "common/cpu.h"
#include "cpu_level_param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bgra_test_picture.h"

namespace picture {
namespace {

using picture_test::kGuard;
using picture_test::TestPicture;
using picture_test::TestTarget;

struct Rgb {
  int r, g, b;
  // Needed by the macros below, which compare complete pixels instead of single channels.
  bool operator==(const Rgb&) const = default;
};

// Takes the low three bytes as red, green and blue from the top down. Alpha is ignored, so the
// tests look at the top byte separately.
Rgb Channels(std::uint32_t word) {
  return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF)};
}

// Adds the rounded terms and clamps at the end, with no packing involved. In the default space
// 255, 255, 255 gives 255 + 179, 255 - 44 - 91 and 255 + 226, so {255, 120, 255}. The frame tests
// rely on that default.
Rgb Clamped(int y, int u, int v, ColourSpace space = kBt601VideoRange) {
  const int yy = ScaledLuma(y, space);
  const ChromaTerms cu = ChromaTermsFor(u, space);
  const ChromaTerms cv = ChromaTermsFor(v, space);
  auto c = [](int x) { return std::clamp(x, 0, 255); };
  return {c(yy + cv.r), c(yy + cu.gu + cv.gv), c(yy + cu.b)};
}

BgraTables Bt601Tables() {
  BgraTables tables{};
  BuildBt601VideoRangeTables(tables);
  return tables;
}

// The conversion entry at each CPU level the machine has.
class BgraConverterTest : public ::testing::TestWithParam<common::CpuLevel> {
 protected:
  // The level's mask goes into the build, so the same test body runs once for each level.
  void SetUp() override { BuildBgraConverter(converter_, GetParam().mask); }
  BgraConverter converter_{};
};

TEST(BgraTables, ScaledLumaTellingValues) {
  for (int y = 0; y <= 16; ++y) EXPECT_EQ(ScaledLuma(y), 0) << y;
  EXPECT_EQ(ScaledLuma(17), 1);
  EXPECT_EQ(ScaledLuma(64), 56);
  EXPECT_EQ(ScaledLuma(128), 130);
  // Everything from 235 up is white, as (235 - 16) * 255 / 219 is already 255.
  for (int y = 235; y <= 255; ++y) EXPECT_EQ(ScaledLuma(y), 255) << y;
}

TEST(BgraTables, ChromaTermsTellingValues) {
  struct Case {
    int first, last, b, gu, r, gv;
  };
  // The outer rows hold the clamped ends: 112 steps from 128, stretched by 255 / 224, make 127.5,
  // and 1.772 times that rounds to 226.
  const Case cases[] = {
      {0, 16, -226, 44, -179, 91}, {127, 127, -2, 0, -2, 1},       {128, 128, 0, 0, 0, 0},
      {129, 129, 2, 0, 2, -1},     {240, 255, 226, -44, 179, -91},
  };
  for (const Case& c : cases) {
    for (int n = c.first; n <= c.last; ++n) {
      const ChromaTerms t = ChromaTermsFor(n);
      EXPECT_EQ(t.b, c.b) << n;
      EXPECT_EQ(t.gu, c.gu) << n;
      EXPECT_EQ(t.r, c.r) << n;
      EXPECT_EQ(t.gv, c.gv) << n;
    }
  }
}

TEST(BgraTables, TablesHoldPackedLanes) {
  const BgraTables tables = Bt601Tables();
  EXPECT_EQ(tables.lumaTerms[16], 0u);
  // A grey value repeats in all three lanes, at bits 22, 12 and 2. Luma entries carry no bias
  // because they cannot be negative.
  EXPECT_EQ(tables.lumaTerms[128], 130u * 4194304 + 130u * 4096 + 130u * 4);
  EXPECT_EQ(tables.uTerms[128], 0x40100400u);  // bias 256 in every lane
  EXPECT_EQ(tables.vTerms[128], 0x40100400u);
  // Red is the bare bias, as U does not reach it. Green is raised by 44 and blue lowered by 226,
  // which leaves 30 and so no borrow from the green lane.
  EXPECT_EQ(tables.uTerms[0], 256u * 4194304 + (44u + 256) * 4096 + (256u - 226) * 4);
  EXPECT_EQ(tables.vTerms[255], (179u + 256) * 4194304 + (256u - 91) * 4096 + 256u * 4);
}

TEST(BgraTables, WorkedExamples) {
  const BgraTables tables = Bt601Tables();
  struct Case {
    int y, u, v;
    Rgb rgb;
  };
  // The last two rows push sums below 0 and above 255, so they show the clamping as well as the
  // tables.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},  {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
      {81, 90, 240, {255, 0, 0}}, {145, 54, 34, {0, 255, 1}},       {41, 240, 110, {0, 0, 255}},
      {0, 0, 0, {0, 135, 0}},     {255, 255, 255, {255, 120, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Channels(ConvertPixel(tables, c.y, c.u, c.v)), c.rgb) << c.y << " " << c.u << " " << c.v;
  }
}

// Both matrices in both ranges; the second field is the full-range flag. Tests that loop over this
// list pick up a new space by themselves.
constexpr ColourSpace kSpaces[] = {
    {ColourMatrix::Bt601, false},
    {ColourMatrix::Bt601, true},
    {ColourMatrix::Bt709, false},
    {ColourMatrix::Bt709, true},
};

TEST(BgraTables, PackedWordRuleEqualsPerChannelClampingEverywhere) {
  for (const ColourSpace space : kSpaces) {
    BgraTables tables{};
    BuildBgraTables(tables, space);
    // Counted per space, so a failure gives one line naming the matrix and range instead of one
    // for each of 16777216 triples.
    int mismatches = 0;
    for (int y = 0; y < 256; ++y) {
      for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
          const std::uint32_t w = ConvertPixel(tables, y, u, v);
          if (Channels(w) != Clamped(y, u, v, space) || (w >> 24) != 0) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << static_cast<int>(space.matrix) << " full " << space.fullRange;
  }
}

TEST(BgraTables, Bt601VideoRangeIsTheOneBuiltByDefault) {
  BgraTables general{};
  BuildBgraTables(general, kBt601VideoRange);
  const BgraTables bt601 = Bt601Tables();
  // The three tables are compared one by one, so a failure shows which of them differs.
  EXPECT_EQ(std::memcmp(general.lumaTerms, bt601.lumaTerms, sizeof bt601.lumaTerms), 0);
  EXPECT_EQ(std::memcmp(general.uTerms, bt601.uTerms, sizeof bt601.uTerms), 0);
  EXPECT_EQ(std::memcmp(general.vTerms, bt601.vTerms, sizeof bt601.vTerms), 0);
}

// Every space against the matrix written out in floating point: within one step everywhere (the
// tables round each term on its own), and exact on the grey axis and at the range's ends.
TEST(BgraTables, EverySpaceFollowsItsMatrix) {
  for (const ColourSpace space : kSpaces) {
    // The trace adds the space's name to a failure inside the loops, where the message itself has
    // just the sample values.
    SCOPED_TRACE(std::string(space.matrix == ColourMatrix::Bt709 ? "BT.709" : "BT.601") +
                 (space.fullRange ? " full" : " video"));
    BgraTables tables{};
    BuildBgraTables(tables, space);
    // Red and blue weights of luma. Green takes the rest, so the three add up to 1.
    const double kr = space.matrix == ColourMatrix::Bt709 ? 0.2126 : 0.299;
    const double kb = space.matrix == ColourMatrix::Bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    // Coarse steps keep the floating-point loop short. Steps of 7 from 0 pass from 126 to 133 and
    // miss 128, so the grey axis is checked separately after the loops.
    for (int y = 0; y < 256; y += 5) {
      for (int u = 0; u < 256; u += 7) {
        for (int v = 0; v < 256; v += 7) {
          double yy = y, pb = u - 128.0, pr = v - 128.0;
          if (!space.fullRange) {
            // Video range clamps first and then stretches: 219 luma steps and 224 chroma steps
            // both become 255.
            yy = (std::clamp(y, 16, 235) - 16) * 255.0 / 219.0;
            pb = (std::clamp(u, 16, 240) - 128) * 255.0 / 224.0;
            pr = (std::clamp(v, 16, 240) - 128) * 255.0 / 224.0;
          }
          // The factors follow from the weights: for BT.601, 2 - 2 * 0.299 = 1.402 for red and 2 -
          // 2 * 0.114 = 1.772 for blue.
          const double r = yy + (2 - 2 * kr) * pr;
          const double b = yy + (2 - 2 * kb) * pb;
          // Green is found by solving y = kr * r + kg * g + kb * b, using the unclamped r and b.
          // Clamping them first would shift green.
          const double g = (yy - kr * r - kb * b) / kg;
          const Rgb got = Channels(ConvertPixel(tables, y, u, v));
          // Green is the sum of three terms, each rounded by up to 0.5, which gives the 1.5. The
          // wanted value is clamped because the converted one is.
          auto near = [](int value, double want) { return std::abs(value - std::clamp(want, 0.0, 255.0)) <= 1.5; };
          ASSERT_TRUE(near(got.r, r) && near(got.g, g) && near(got.b, b))
              << y << " " << u << " " << v << ": " << got.r << " " << got.g << " " << got.b;
        }
      }
    }
    const int black = space.fullRange ? 0 : 16;
    const int white = space.fullRange ? 255 : 235;
    EXPECT_EQ(Channels(ConvertPixel(tables, black, 128, 128)), (Rgb{0, 0, 0}));
    EXPECT_EQ(Channels(ConvertPixel(tables, white, 128, 128)), (Rgb{255, 255, 255}));
    if (space.fullRange) {
      // In full range, neutral chroma must pass luma through unchanged.
      EXPECT_EQ(Channels(ConvertPixel(tables, 100, 128, 128)), (Rgb{100, 100, 100}));
    }
  }
}

// The luma codes follow from the weights: 16 + 219 * 0.7152 = 172.6 gives 173 for green, and 16 +
// 219 * 0.2126 = 62.6 gives 63 for red.
TEST(BgraTables, Bt709VideoRangeTellingValues) {
  BgraTables tables{};
  BuildBgraTables(tables, {ColourMatrix::Bt709, false});
  // BT.709 video-range red, green and blue as a BT.709 encoder codes them (rounded to whole codes,
  // so a channel that should be 0 may come back as 1).
  EXPECT_EQ(Channels(ConvertPixel(tables, 63, 102, 240)), (Rgb{255, 1, 0}));
  EXPECT_EQ(Channels(ConvertPixel(tables, 173, 42, 26)), (Rgb{0, 255, 1}));
  EXPECT_EQ(Channels(ConvertPixel(tables, 32, 240, 118)), (Rgb{1, 0, 255}));
  // The same codes read as BT.601 give visibly different colours.
  const BgraTables bt601 = Bt601Tables();
  // Guards against the matrix choice being ignored, which would make both tables give the same
  // green.
  EXPECT_NE(Channels(ConvertPixel(bt601, 173, 42, 26)), (Rgb{0, 255, 1}));
}

TEST_P(BgraConverterTest, ConvertsEveryPixelWithChromaOfItsTwoByTwoBlock) {
  std::mt19937 rng(7);
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 5}, {16, 2}, {17, 3}, {33, 7}, {64, 4}}) {
    TestPicture pic(w, h, rng);
    TestTarget target(w, h);
    // The target carries its own width and height, so no size is passed separately.
    ASSERT_EQ(ConvertToBgra(converter_, pic.View(false), target.TopDown()), BgraResult::Ok);
    for (int row = 0; row < h; ++row) {
      for (int x = 0; x < w; ++x) {
        const int yy = pic.y[row * pic.lumaStride + x];
        // A 2x2 block shares one chroma sample, so rows 2 and 3 both read chroma row 1.
        const int uu = pic.u[(row / 2) * pic.chromaStride + x / 2];
        const int vv = pic.v[(row / 2) * pic.chromaStride + x / 2];
        const std::uint32_t word = target.Pixel(x, row);
        // The view was made without alpha, so the top byte must be 255.
        ASSERT_EQ(word >> 24, 0xFFu);
        ASSERT_EQ(Channels(word), Clamped(yy, uu, vv)) << w << "x" << h << " at " << x << "," << row;
      }
    }
    EXPECT_TRUE(target.GuardsIntact()) << w << "x" << h;
  }
}

// The descriptor's pixel pointer need not be word-aligned: a target one byte off receives the
// same bytes, through the vector path and the last columns alike.
TEST_P(BgraConverterTest, UnalignedTargetGetsTheSameBytes) {
  std::mt19937 rng(5);
  for (const bool alpha : {false, true}) {
    for (const auto& [w, h] : {std::pair{17, 3}, {5, 2}, {32, 2}}) {
      TestPicture pic(w, h, rng);
      TestTarget aligned(w, h);
      ASSERT_EQ(ConvertToBgra(converter_, pic.View(alpha), aligned.TopDown()), BgraResult::Ok);
      const std::size_t rowBytes = 4 * static_cast<std::size_t>(w);
      std::vector<std::uint8_t> bytes(rowBytes * h + 1, 0);
      // The stride is given in bytes and equals the row length: 68 for width 17. Starting at byte
      // 1 leaves no row on a word boundary.
      const BgraTarget off{bytes.data() + 1, static_cast<std::ptrdiff_t>(rowBytes), w, h};
      ASSERT_EQ(ConvertToBgra(converter_, pic.View(alpha), off), BgraResult::Ok);
      for (int row = 0; row < h; ++row) {
        EXPECT_EQ(std::memcmp(bytes.data() + 1 + row * rowBytes, aligned.Row(row), rowBytes), 0)
            << w << "x" << h << " row " << row << (alpha ? " with alpha" : "");
      }
    }
  }
}

TEST_P(BgraConverterTest, CropsToTheRequestedTopLeftRegion) {
  std::mt19937 rng(5);
  TestPicture pic(40, 12, rng);
  TestTarget full(40, 12), cropped(25, 7);
  ASSERT_EQ(ConvertToBgra(converter_, pic.View(false), full.TopDown()), BgraResult::Ok);
  // Cropping needs no special call: a target smaller than the picture receives its top-left part.
  ASSERT_EQ(ConvertToBgra(converter_, pic.View(false), cropped.TopDown()), BgraResult::Ok);
  for (int row = 0; row < 7; ++row) {
    for (int x = 0; x < 25; ++x) ASSERT_EQ(cropped.Pixel(x, row), full.Pixel(x, row));
  }
  EXPECT_TRUE(cropped.GuardsIntact());
}

TEST_P(BgraConverterTest, AlphaExamples) {
  // White luma, neutral chroma, alpha 0, 100 and 255.
  std::vector<std::uint8_t> y(16, 235), u(8, 128), v(8, 128), a(16, 0);
  a[1] = 100;
  a[2] = 255;
  a[3] = 1;
  TestTarget target(16, 1);
  // Three strides, for luma, chroma and alpha, come before the width of 16 and the height of 1.
  const PictureView planes{y.data(), u.data(), v.data(), a.data(), 16, 8, 16, 16, 1};
  ASSERT_EQ(ConvertToBgra(converter_, planes, target.TopDown()), BgraResult::Ok);
  EXPECT_EQ(target.Pixel(0, 0), 0u);
  EXPECT_EQ(target.Pixel(1, 0), 0x64646464u);
  EXPECT_EQ(target.Pixel(2, 0), 0xFFFFFFFFu);
  // Alpha 1 is the smallest visible value and must not be rounded away: white becomes 1 in each
  // channel.
  EXPECT_EQ(target.Pixel(3, 0), 0x01010101u);
}

TEST_P(BgraConverterTest, AlphaPixelsAreAlwaysValidPremultipliedValues) {
  std::mt19937 rng(13);
  for (const auto& [w, h] : {std::pair{37, 11}, {64, 8}, {5, 3}}) {
    TestPicture pic(w, h, rng);
    TestTarget target(w, h);
    ASSERT_EQ(ConvertToBgra(converter_, pic.View(true), target.TopDown()), BgraResult::Ok);
    for (int row = 0; row < h; ++row) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t word = target.Pixel(x, row);
        const int alpha = pic.a[row * pic.lumaStride + x];
        ASSERT_EQ(static_cast<int>(word >> 24), alpha);
        if (alpha == 0) {
          ASSERT_EQ(word, 0u);
          continue;
        }
        // Reached for non-zero alpha only, where the colour has to equal the opaque conversion
        // limited to alpha.
        const Rgb c = Channels(word);
        const Rgb full = Clamped(pic.y[row * pic.lumaStride + x], pic.u[(row / 2) * pic.chromaStride + x / 2],
                                 pic.v[(row / 2) * pic.chromaStride + x / 2]);
        // With alpha 100 a channel of 200 becomes 100, while one of 60 stays 60 and is not scaled
        // to 24. No channel can then exceed alpha, as premultiplied colour requires.
        ASSERT_EQ(c, (Rgb{std::min(full.r, alpha), std::min(full.g, alpha), std::min(full.b, alpha)}));
      }
    }
  }
}

TEST_P(BgraConverterTest, RefusedTargetsAndAbsentPlanesWriteNothing) {
  std::mt19937 rng(9);
  TestPicture pic(16, 4, rng);
  // One column and one row larger than the picture, so a full-size conversion is refused while the
  // vector still gives room to detect writes.
  TestTarget target(17, 5);
  PictureView noChroma = pic.View(false);
  noChroma.v = nullptr;
  // The target is too large here as well, so a missing plane must be reported ahead of the size.
  EXPECT_EQ(ConvertToBgra(converter_, noChroma, target.TopDown()), BgraResult::NoPicture);
  EXPECT_EQ(ConvertToBgra(converter_, pic.View(false), target.TopDown()), BgraResult::LargerThanPicture);
  BgraTarget noRows = target.TopDown();
  noRows.firstRow = nullptr;
  // A null row pointer, and the negative width below, likewise take precedence over the oversized
  // target.
  EXPECT_EQ(ConvertToBgra(converter_, pic.View(false), noRows), BgraResult::NoTarget);
  BgraTarget negative = target.TopDown();
  negative.width = -1;
  EXPECT_EQ(ConvertToBgra(converter_, pic.View(false), negative), BgraResult::NoTarget);
  BgraTarget empty = target.TopDown();
  empty.height = 0;
  // A height of 0 counts as success with nothing to do, even though the width of 17 still exceeds
  // the picture's 16.
  EXPECT_EQ(ConvertToBgra(converter_, pic.View(false), empty), BgraResult::Ok);
  EXPECT_TRUE(std::all_of(target.words.begin(), target.words.end(), [](std::uint32_t w) { return w == kGuard; }));
}

// Without this the TEST_P bodies would not run. The list comes from the machine, so the number of
// tests can differ between machines, while the plain table tests run once.
INSTANTIATE_TEST_SUITE_P(Levels, BgraConverterTest, ::testing::ValuesIn(common::AvailableCpuLevels()),
                         cputest::LevelTestName);

}  // namespace
}  // namespace picture
