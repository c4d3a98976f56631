/*
 * Checks the conversion of Y, U and V planes, with optional alpha, into 32-bit BGRA words. The
 * table entries and single pixels are first compared with fixed numbers, then the packed
 * arithmetic is compared with Clamped, which limits each channel separately. Clamped then serves
 * as the yardstick for whole frames, where a random Picture is converted into a Target whose guard
 * words reveal stray writes. The SSE2 routines are held to the reference routines word for word.
 * Random seeds are fixed, so a failure repeats.
 */
#include "vp6/output/bgra_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace vp6 {
namespace {

struct Rgb {
  int r, g, b;
  // Equality over all three channels lets the test macros compare a whole pixel at once.
  bool operator==(const Rgb&) const = default;
};

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x00FF0001 gives {255, 0, 1}.
// The top byte is dropped, and tests that care about alpha check it themselves.
Rgb Channels(std::uint32_t word) {
  return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF)};
}

// The expected colour without any packing: V feeds red, U feeds blue and both feed green. For y,
// u, v = 0, 0, 0 the sums are -179, 44 + 91 = 135 and -226, which clamp to {0, 135, 0}.
Rgb Clamped(int y, int u, int v) {
  const int yy = ScaledLuma(y);
  const ChromaTerms cu = ChromaTermsFor(u);
  const ChromaTerms cv = ChromaTermsFor(v);
  auto c = [](int x) { return std::clamp(x, 0, 255); };
  return {c(yy + cv.r), c(yy + cu.gu + cv.gv), c(yy + cu.b)};
}

class BgraConverterTest : public ::testing::Test {
 protected:
  // The tables must be built before any conversion, so this runs ahead of each fixture test.
  void SetUp() override { BuildBgraConverter(converter_); }
  BgraConverter converter_{};
};

TEST(BgraTables, ScaledLumaTellingValues) {
  // Luma is stretched from 16..235 to 0..255 and held flat outside. For example, 64 gives 48 * 255
  // / 219 = 55.9, rounded to 56.
  for (int y = 0; y <= 16; ++y) EXPECT_EQ(ScaledLuma(y), 0) << y;
  EXPECT_EQ(ScaledLuma(17), 1);
  EXPECT_EQ(ScaledLuma(64), 56);
  EXPECT_EQ(ScaledLuma(128), 130);
  for (int y = 235; y <= 255; ++y) EXPECT_EQ(ScaledLuma(y), 255) << y;
}

TEST(BgraTables, ChromaTermsTellingValues) {
  struct Case {
    // Both first and last belong to the range. b and gu are what the sample adds when it is read
    // as U, r and gv when it is read as V.
    int first, last, b, gu, r, gv;
  };
  // Chroma is flat below 16 and above 240, so whole ranges share one answer. The rows next to 128
  // pin the rounding of the smallest steps, where gu is still 0 but gv is already 1 or -1.
  const Case cases[] = {
      {0, 16, -226, 44, -179, 91}, {127, 127, -2, 0, -2, 1},         {128, 128, 0, 0, 0, 0},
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

TEST_F(BgraConverterTest, TablesHoldPackedLanes) {
  EXPECT_EQ(converter_.lumaTerms[16], 0u);
  // Three 10-bit lanes share a word: red from bit 22, green from bit 12 and blue from bit 2, hence
  // the factors 4194304, 4096 and 4.
  EXPECT_EQ(converter_.lumaTerms[128], 130u * 4194304 + 130u * 4096 + 130u * 4);
  EXPECT_EQ(converter_.uTerms[128], 0x40100400u);  // bias 256 in every lane
  EXPECT_EQ(converter_.vTerms[128], 0x40100400u);
  // U adds nothing to red, so that lane holds the bare bias. The bias keeps -226 from going below
  // zero and borrowing from the next lane: 256 - 226 = 30.
  EXPECT_EQ(converter_.uTerms[0], 256u * 4194304 + (44u + 256) * 4096 + (256u - 226) * 4);
  // V adds nothing to blue. With a bias of 256 from each chroma table, the largest lane sum is 255
  // + (226 + 256) + 256 = 993, which still fits in 10 bits.
  EXPECT_EQ(converter_.vTerms[255], (179u + 256) * 4194304 + (256u - 91) * 4096 + 256u * 4);
}

TEST_F(BgraConverterTest, WorkedExamples) {
  struct Case {
    int y, u, v;
    Rgb rgb;
  };
  // Black, white and grey, then codes that land on or next to pure red, green and blue, then both
  // corners of the input range. The last row overflows red and blue, while green is 255 - 44 - 91
  // = 120.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},   {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
      {81, 90, 240, {255, 0, 0}},  {145, 54, 34, {0, 255, 1}},       {41, 240, 110, {0, 0, 255}},
      {0, 0, 0, {0, 135, 0}},      {255, 255, 255, {255, 120, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Channels(ConvertPixel(converter_, c.y, c.u, c.v)), c.rgb) << c.y << " " << c.u << " " << c.v;
  }
}

TEST_F(BgraConverterTest, PackedWordRuleEqualsPerChannelClampingEverywhere) {
  // Mismatches are counted and reported once, since the loops cover 16777216 triples and a broken
  // table could otherwise print millions of failures.
  int mismatches = 0;
  for (int y = 0; y < 256; ++y) {
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        const std::uint32_t w = ConvertPixel(converter_, y, u, v);
        // The top byte must be 0 here. The frame conversions tested below are what put alpha
        // there.
        if (Channels(w) != Clamped(y, u, v) || (w >> 24) != 0) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A small picture with its BGRA target, padded with guard words around every row.
struct Picture {
  int width, height, chromaStride, lumaStride;
  std::vector<std::uint8_t> y, u, v, a;
  Picture(int w, int h, std::mt19937& rng) : width(w), height(h) {
    // Both strides are larger than the row, so code that steps by the width instead reads wrong
    // samples. Width 17 gives a luma stride of 22, and 9 chroma samples in a stride of 12.
    lumaStride = w + 5;
    chromaStride = (w + 1) / 2 + 3;
    std::uniform_int_distribution<int> any(0, 255);
    y.resize(static_cast<size_t>(lumaStride) * h);
    a.resize(y.size());
    // Chroma rows round up, so an odd last picture row still has its own chroma row: height 3
    // needs 2.
    u.resize(static_cast<size_t>(chromaStride) * ((h + 1) / 2));
    v.resize(u.size());
    for (auto& s : y) s = static_cast<std::uint8_t>(any(rng));
    for (auto& s : u) s = static_cast<std::uint8_t>(any(rng));
    for (auto& s : v) s = static_cast<std::uint8_t>(any(rng));
    // Roughly one alpha in six is forced to 0, and 40 in 256 of the rest to 255, because those
    // ends would be rare in a uniform draw. Each test makes a fresh draw.
    for (auto& s : a) s = static_cast<std::uint8_t>(any(rng) < 40 ? 0 : any(rng) < 40 ? 255 : any(rng));
  }
  // The result points into this picture's vectors, so the picture must outlive it. A null alpha
  // pointer asks for an opaque conversion.
  BgraSourcePlanes Planes(bool alpha) const {
    return {y.data(), u.data(), v.data(), alpha ? a.data() : nullptr, lumaStride, chromaStride, lumaStride};
  }
};

constexpr std::uint32_t kGuard = 0xDEADBEEF;

struct Target {
  int width, height, rowWords;
  std::vector<std::uint32_t> words;
  // Three guard words come first, then rows of w pixels with three guard words after each, then
  // three more words. rowWords is declared before words because the size of words is computed from
  // it.
  Target(int w, int h) : width(w), height(h), rowWords(w + 3), words(static_cast<size_t>(rowWords) * h + 6, kGuard) {}
  std::uint32_t* Row(int r) { return words.data() + 3 + static_cast<size_t>(r) * rowWords; }
  std::uint32_t Pixel(int x, int row) { return Row(row)[x]; }
  // Looks at the gap after each row and at the three words before the first one, so it catches
  // writes past the right edge and before the start.
  bool GuardsIntact() {
    for (int r = 0; r < height; ++r) {
      for (int x = width; x < rowWords; ++x) {
        if (Row(r)[x] != kGuard) return false;
      }
    }
    return words[0] == kGuard && words[1] == kGuard && words[2] == kGuard;
  }
  // Descriptor writing picture row 0 at target row 0 and later rows downwards in memory.
  BgraOutputDesc TopDown() {
    // The fourth field is 0 for top-down and 1 for bottom-up. The stride is in bytes, hence
    // rowWords * 4.
    return {kBgraFormat, width, height, 0, rowWords * 4, Row(0)};
  }
};

TEST_F(BgraConverterTest, ConvertsEveryPixelWithChromaOfItsTwoByTwoBlock) {
  std::mt19937 rng(7);
  // Widths 17 and 33 leave one column after a multiple of 16, and odd sizes end in a chroma block
  // that is only partly covered. 1x1 is the smallest case.
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 5}, {16, 2}, {17, 3}, {33, 7}, {64, 4}}) {
    Picture pic(w, h, rng);
    Target target(w, h);
    const BgraOutputDesc desc = target.TopDown();
    ASSERT_EQ(ConvertFrameToBgra(converter_, &desc, pic.Planes(false), w, h), 0);
    for (int row = 0; row < h; ++row) {
      for (int x = 0; x < w; ++x) {
        const int yy = pic.y[row * pic.lumaStride + x];
        // Halving both coordinates picks the shared sample: pixel (5, 3) takes chroma column 2 of
        // chroma row 1.
        const int uu = pic.u[(row / 2) * pic.chromaStride + x / 2];
        const int vv = pic.v[(row / 2) * pic.chromaStride + x / 2];
        const std::uint32_t word = target.Pixel(x, row);
        // Without an alpha plane each pixel comes out fully opaque.
        ASSERT_EQ(word >> 24, 0xFFu);
        ASSERT_EQ(Channels(word), Clamped(yy, uu, vv)) << w << "x" << h << " at " << x << "," << row;
      }
    }
    EXPECT_TRUE(target.GuardsIntact()) << w << "x" << h;
  }
}

// The descriptor's pixel pointer need not be word-aligned: a target one byte off receives the
// same bytes, through the vector path and the last columns alike.
TEST_F(BgraConverterTest, UnalignedTargetGetsTheSameBytes) {
  std::mt19937 rng(5);
  for (const bool alpha : {false, true}) {
    for (const auto& [w, h] : {std::pair{17, 3}, {5, 2}, {32, 2}}) {
      Picture pic(w, h, rng);
      Target aligned(w, h);
      const BgraOutputDesc alignedDesc = aligned.TopDown();
      ASSERT_EQ(ConvertFrameToBgra(converter_, &alignedDesc, pic.Planes(alpha), w, h), 0);
      const std::size_t rowBytes = 4 * static_cast<std::size_t>(w);
      // One spare byte makes room for the shifted start. The rows are packed with no gap, so the
      // stride is exactly 4 * w.
      std::vector<std::uint8_t> bytes(rowBytes * h + 1, 0);
      const BgraOutputDesc offDesc{kBgraFormat, w, h, 0, static_cast<std::int32_t>(rowBytes), bytes.data() + 1};
      ASSERT_EQ(ConvertFrameToBgra(converter_, &offDesc, pic.Planes(alpha), w, h), 0);
      for (int row = 0; row < h; ++row) {
        // Only the pixel bytes are compared, because the aligned target has guard words between
        // its rows and this buffer has none.
        EXPECT_EQ(std::memcmp(bytes.data() + 1 + row * rowBytes, aligned.Row(row), rowBytes), 0)
            << w << "x" << h << " row " << row << (alpha ? " with alpha" : "");
      }
    }
  }
}

TEST_F(BgraConverterTest, Sse2MatchesReferenceOnRandomPictures) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(1, 70);
  for (int trial = 0; trial < 200; ++trial) {
    // Widths run from 1 to 70 and heights from 1 to 18, since 70 / 4 + 1 = 18.
    const int w = size(rng), h = size(rng) / 4 + 1;
    Picture pic(w, h, rng);
    for (const bool alpha : {false, true}) {
      Target ref(w, h), fast(w, h);
      // The routines are called directly here, so they get a bare row pointer and a byte stride
      // instead of an output descriptor.
      const BgraRows refRows{reinterpret_cast<std::uint8_t*>(ref.Row(0)), ref.rowWords * 4};
      const BgraRows fastRows{reinterpret_cast<std::uint8_t*>(fast.Row(0)), fast.rowWords * 4};
      if (alpha) {
        ConvertToBgraWithAlphaRef(converter_, pic.Planes(true), refRows, w, h);
        ConvertToBgraWithAlphaSse2(converter_, pic.Planes(true), fastRows, w, h);
      } else {
        ConvertToBgraRef(converter_, pic.Planes(false), refRows, w, h);
        ConvertToBgraSse2(converter_, pic.Planes(false), fastRows, w, h);
      }
      // The vectors include the guard words, so a stray write by one routine shows here. The guard
      // check after it catches one made by both.
      ASSERT_EQ(ref.words, fast.words) << w << "x" << h << " alpha " << alpha;
      ASSERT_TRUE(fast.GuardsIntact());
    }
  }
}

// Every (Y, U, V) triple through the SSE2 path: one picture per V, U along the chroma columns,
// the four luma samples of a 2x2 block and the chroma rows spanning all 256 luma values.
TEST_F(BgraConverterTest, Sse2MatchesReferenceForEveryTriple) {
  const int w = 512, h = 128;
  std::vector<std::uint8_t> y(w * h), u(256 * 64), v(256 * 64);
  for (int row = 0; row < h; ++row) {
    // Chroma row k carries the four lumas 4k to 4k + 3, so 64 chroma rows reach 255. For row 5, x
    // 3 the value is 4 * 2 + 2 * 1 + 1 = 11.
    for (int x = 0; x < w; ++x) y[row * w + x] = static_cast<std::uint8_t>(4 * (row / 2) + 2 * (row % 2) + x % 2);
  }
  // Each chroma row runs through all 256 U values, which is why the picture is 512 wide.
  for (int i = 0; i < 256 * 64; ++i) u[i] = static_cast<std::uint8_t>(i % 256);
  std::vector<std::uint32_t> ref(w * h), fast(w * h);
  for (int vv = 0; vv < 256; ++vv) {
    std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(vv));
    // With no alpha plane its stride is 0. The chroma stride of 256 has no padding.
    const BgraSourcePlanes planes{y.data(), u.data(), v.data(), nullptr, w, 256, 0};
    ConvertToBgraRef(converter_, planes, {reinterpret_cast<std::uint8_t*>(ref.data()), w * 4}, w, h);
    ConvertToBgraSse2(converter_, planes, {reinterpret_cast<std::uint8_t*>(fast.data()), w * 4}, w, h);
    ASSERT_EQ(ref, fast) << "V " << vv;
  }
}

TEST_F(BgraConverterTest, NegativeStrideAndBottomUpGiveTheSameOrientation) {
  std::mt19937 rng(3);
  const int w = 21, h = 9;
  Picture pic(w, h, rng);
  Target top(w, h), negative(w, h), bottomUp(w, h);
  const BgraOutputDesc topDesc = top.TopDown();
  ASSERT_EQ(ConvertFrameToBgra(converter_, &topDesc, pic.Planes(false), w, h), 0);
  // The importer's form: pixels at the last buffer row, negative stride.
  const BgraOutputDesc negDesc{kBgraFormat, w, h, 0, -negative.rowWords * 4, negative.Row(h - 1)};
  ASSERT_EQ(ConvertFrameToBgra(converter_, &negDesc, pic.Planes(false), w, h), 0);
  // Here the pointer and stride are the same as for top-down, and the flag alone has to turn the
  // picture over.
  const BgraOutputDesc upDesc{kBgraFormat, w, h, 1, bottomUp.rowWords * 4, bottomUp.Row(0)};
  ASSERT_EQ(ConvertFrameToBgra(converter_, &upDesc, pic.Planes(false), w, h), 0);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      // Picture row 0 lands in buffer row h - 1 = 8 in both forms, so row indices are mirrored for
      // the comparison.
      ASSERT_EQ(negative.Pixel(x, h - 1 - row), top.Pixel(x, row));
      ASSERT_EQ(bottomUp.Pixel(x, h - 1 - row), top.Pixel(x, row));
    }
  }
  EXPECT_TRUE(negative.GuardsIntact());
  EXPECT_TRUE(bottomUp.GuardsIntact());
}

TEST_F(BgraConverterTest, CropsToTheRequestedTopLeftRegion) {
  std::mt19937 rng(5);
  Picture pic(40, 12, rng);
  Target full(40, 12), cropped(25, 7);
  // The source strides stay those of the 40-wide picture while the output is 25 by 7. An odd width
  // also cuts through a chroma block.
  const BgraOutputDesc fullDesc = full.TopDown();
  const BgraOutputDesc cropDesc = cropped.TopDown();
  ASSERT_EQ(ConvertFrameToBgra(converter_, &fullDesc, pic.Planes(false), 40, 12), 0);
  ASSERT_EQ(ConvertFrameToBgra(converter_, &cropDesc, pic.Planes(false), 25, 7), 0);
  for (int row = 0; row < 7; ++row) {
    for (int x = 0; x < 25; ++x) ASSERT_EQ(cropped.Pixel(x, row), full.Pixel(x, row));
  }
  EXPECT_TRUE(cropped.GuardsIntact());
}

TEST_F(BgraConverterTest, RefusedOrAbsentTargetsWriteNothing) {
  std::mt19937 rng(9);
  Picture pic(16, 4, rng);
  Target target(16, 4);
  BgraOutputDesc desc = target.TopDown();
  desc.format = 4;
  // A wrong format is the one case here that returns an error. A missing descriptor or luma plane
  // returns 0 and simply writes nothing.
  EXPECT_EQ(ConvertFrameToBgra(converter_, &desc, pic.Planes(false), 16, 4), kBgraFormatRefused);
  EXPECT_EQ(ConvertFrameToBgra(converter_, nullptr, pic.Planes(false), 16, 4), 0);
  // The format is restored so that the missing luma plane is what stops the next call.
  desc.format = kBgraFormat;
  BgraSourcePlanes noLuma = pic.Planes(false);
  noLuma.y = nullptr;
  EXPECT_EQ(ConvertFrameToBgra(converter_, &desc, noLuma, 16, 4), 0);
  // One check at the end covers all three calls, since none of them may have changed a word.
  EXPECT_TRUE(std::all_of(target.words.begin(), target.words.end(), [](std::uint32_t w) { return w == kGuard; }));
}

TEST_F(BgraConverterTest, AlphaExamples) {
  // White luma, neutral chroma, alpha 0, 100 and 255.
  std::vector<std::uint8_t> y(16, 235), u(8, 128), v(8, 128), a(16, 0);
  a[1] = 100;
  a[2] = 255;
  a[3] = 1;
  Target target(16, 1);
  const BgraOutputDesc desc = target.TopDown();
  const BgraSourcePlanes planes{y.data(), u.data(), v.data(), a.data(), 16, 8, 16};
  ASSERT_EQ(ConvertFrameToBgra(converter_, &desc, planes, 16, 1), 0);
  EXPECT_EQ(target.Pixel(0, 0), 0u);
  // Alpha 100 is 0x64, and white is brought down to 100 in each channel. White cannot tell
  // limiting from scaling, as 255 * 100 / 255 is also 100; the next test can.
  EXPECT_EQ(target.Pixel(1, 0), 0x64646464u);
  EXPECT_EQ(target.Pixel(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target.Pixel(3, 0), 0x01010101u);
}

TEST_F(BgraConverterTest, AlphaPixelsAreAlwaysValidPremultipliedValues) {
  std::mt19937 rng(13);
  for (const auto& [w, h] : {std::pair{37, 11}, {64, 8}, {5, 3}}) {
    Picture pic(w, h, rng);
    Target target(w, h);
    const BgraOutputDesc desc = target.TopDown();
    ASSERT_EQ(ConvertFrameToBgra(converter_, &desc, pic.Planes(true), w, h), 0);
    for (int row = 0; row < h; ++row) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t word = target.Pixel(x, row);
        const int alpha = pic.a[row * pic.lumaStride + x];
        ASSERT_EQ(static_cast<int>(word >> 24), alpha);
        // A fully transparent pixel must be zero in all four bytes, whatever its colour was.
        if (alpha == 0) {
          ASSERT_EQ(word, 0u);
          continue;
        }
        const Rgb c = Channels(word);
        const Rgb full = Clamped(pic.y[row * pic.lumaStride + x], pic.u[(row / 2) * pic.chromaStride + x / 2],
                                 pic.v[(row / 2) * pic.chromaStride + x / 2]);
        // Each channel is limited to alpha and not scaled by it: with alpha 100, a 130 becomes 100
        // but a 50 stays 50. The outer parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        ASSERT_EQ(c, (Rgb{std::min(full.r, alpha), std::min(full.g, alpha), std::min(full.b, alpha)}));
      }
    }
  }
}

}  // namespace
}  // namespace vp6
