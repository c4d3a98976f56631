/*
 * Checks how pixel buffers from the host become images, and that PNG and WAV files give back what
 * was written to them. The pixel tests fill small BGRA buffers with known bytes and hand FromBgra
 * a pointer to the picture's top row and a signed step to the next one, so one function serves
 * bottom-up and top-down memory. The file tests write to a path of their own, read the file back
 * with the matching reader and compare the values exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "image.h"
#include "png_io.h"
#include "wav_io.h"

namespace flvhost {
namespace {

// Works only while a test is running, because the path includes the current test's name.
std::string TempPath(const std::string& name) {
  // The process id keeps apart the runs of other builds and checkouts that run at the same time.
  return ::testing::TempDir() + "flvhost_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// A host buffer for a 3 × 2 picture: rows of 16 pixels, bottom-up, every pixel's bytes telling its place.
std::vector<std::uint8_t> HostBuffer(int width, int height) {
  // 0xEE fills the unused end of each row: of 64 bytes a 3-pixel picture uses 12. No pixel byte
  // has that value, so a read from the padding shows up in the comparisons.
  std::vector<std::uint8_t> buffer(HostFrameRowBytes(width) * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row y is stored at height - 1 - y, so in a picture two rows high y = 0 starts at byte 64
      // and y = 1 at byte 0.
      std::uint8_t* p = buffer.data() + static_cast<std::size_t>(height - 1 - y) * HostFrameRowBytes(width) +
                        static_cast<std::size_t>(x) * 4;
      p[0] = static_cast<std::uint8_t>(10 + x);       // B
      p[1] = static_cast<std::uint8_t>(20 + y);       // G
      p[2] = static_cast<std::uint8_t>(30 + x + y);   // R
      // Alpha is 40, 50 and 60 across the row and stays above every colour byte, the largest being
      // 33, as premultiplied pixels require.
      p[3] = static_cast<std::uint8_t>(40 + 10 * x);  // A
    }
  return buffer;
}

// Widths round up to a multiple of 16 before the 4 bytes per pixel are counted: 100 becomes 112,
// and 112 × 4 = 448. A width of 16 is already a multiple and stays at 64 bytes.
TEST(HostFrameRowBytes, RoundsWidthUpToSixteenPixels) {
  EXPECT_EQ(HostFrameRowBytes(1), 64u);
  EXPECT_EQ(HostFrameRowBytes(16), 64u);
  EXPECT_EQ(HostFrameRowBytes(100), 448u);
  EXPECT_EQ(HostFrameRowBytes(640), 2560u);
}

// The last row in memory of a bottom-up buffer is the picture's top row.
const std::uint8_t* TopRow(const std::vector<std::uint8_t>& buffer, int width, int height) {
  return buffer.data() + static_cast<std::size_t>(height - 1) * HostFrameRowBytes(width);
}
// The cast to a signed type must come before the minus, since negating the unsigned size would
// wrap round to a huge value. For 3 pixels the step is -64.
const auto kUpwards = -static_cast<std::ptrdiff_t>(HostFrameRowBytes(3));

TEST(FromBgra, BottomUpBufferBecomesTopDownRgba) {
  const auto buffer = HostBuffer(3, 2);
  // kPremultiplied keeps four channels and leaves the colour values as they are; only the byte
  // order and the row order change.
  const Image rgba = FromBgra(TopRow(buffer, 3, 2), 3, 2, kUpwards, AlphaForm::kPremultiplied);
  ASSERT_EQ(rgba.channels, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* p = rgba.At(x, y);
      EXPECT_EQ(p[0], 30 + x + y);
      EXPECT_EQ(p[1], 20 + y);
      EXPECT_EQ(p[2], 10 + x);
      EXPECT_EQ(p[3], 40 + 10 * x);
    }
  const Image rgb = FromBgra(TopRow(buffer, 3, 2), 3, 2, kUpwards, AlphaForm::kDrop);
  ASSERT_EQ(rgb.channels, 3);
  // Pixel (2, 1) has R = 30 + 2 + 1 = 33 and B = 10 + 2 = 12, so exchanged channels or rows would
  // fail.
  EXPECT_EQ(rgb.At(2, 1)[0], 33);
  EXPECT_EQ(rgb.At(2, 1)[2], 12);
}

TEST(FromBgra, TopDownPackedRowsKeepTheirOrder) {
  const std::vector<std::uint8_t> bgra = {1, 2,  3,  4,  5,  6,  7,  8,    // row 0
                                          9, 10, 11, 12, 13, 14, 15, 16};  // row 1
  // The step is 8 bytes, two pixels without padding, so FromBgra must use the step it is given and
  // not the host's 16-pixel rounding.
  const Image rgb = FromBgra(bgra.data(), 2, 2, 8, AlphaForm::kDrop);
  EXPECT_EQ(rgb.pixels, (std::vector<std::uint8_t>{3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13}));
}

TEST(FromBgra, StraightAlphaDividesTheColourByAlpha) {
  // B, G, R, A: premultiplied pixels as the plug-in delivers them.
  const std::vector<std::uint8_t> bgra = {64, 32, 128, 128,  // half transparent: colour doubled
                                          0,  0,  0,   0,    // transparent: black
                                          10, 20, 30,  255,  // opaque: unchanged
                                          1,  0,  1,   1};   // nearly transparent: full colour
  // Each colour becomes c × 255 / alpha, rounded to nearest: at alpha 128, 64 gives 127.5 and so
  // 128, 32 gives 63.75 and so 64, and 128 gives 255. Alpha 0 has no quotient and must yield
  // zeros.
  const Image straight = FromBgra(bgra.data(), 4, 1, 16, AlphaForm::kStraight);
  EXPECT_EQ(straight.pixels,
            (std::vector<std::uint8_t>{255, 64, 128, 128, 0, 0, 0, 0, 30, 20, 10, 255, 255, 0, 255, 1}));
}

TEST(Unpremultiply, MultiplyingBackGivesTheDeliveredColour) {
  // Every premultiplied colour (at most its alpha) comes back exactly from its straight form.
  for (unsigned a = 1; a < 256; ++a)
    for (unsigned c = 0; c <= a; ++c) {
      const unsigned straight = Unpremultiply(c, a);
      // Adding 127 before dividing by 255 rounds to nearest. For c = 64 and a = 128 the straight
      // value is 128, and (128 × 128 + 127) / 255 = 64 again.
      ASSERT_EQ((straight * a + 127) / 255, c) << c << " " << a;
    }
}

TEST(Png, RoundTripKeepsPixelsForRgbAndRgba) {
  for (int channels : {3, 4}) {
    Image image(7, 5, channels);
    // 37 is odd, so the values repeat only after 256 bytes. The images have 105 and 140 bytes, so
    // every byte is different and a misplaced one is noticed.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::string path = TempPath(std::to_string(channels) + ".png");
    std::string error;
    ASSERT_TRUE(WritePng(path, image, &error)) << error;
    const auto back = ReadPng(path, &error);
    // The file is removed before the result is checked, because a failing ASSERT leaves the test
    // at once.
    std::remove(path.c_str());
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 5);
    EXPECT_EQ(back->channels, channels);
    EXPECT_EQ(back->pixels, image.pixels);
  }
}

TEST(Png, WriteIntoMissingFolderFailsWithReason) {
  Image image(2, 2, 3);
  std::string error;
  // The slashes make the name part of a folder path that nobody creates, so opening the file must
  // fail.
  EXPECT_FALSE(WritePng(TempPath("no/such/folder/x.png"), image, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Wav, PlanarChunksBecomeInterleavedFloatFrames) {
  const std::string path = TempPath("a.wav");
  std::vector<float> left(1000), right(1000);
  for (int i = 0; i < 1000; ++i) {
    left[static_cast<std::size_t>(i)] = std::sin(i * 0.01f) * 0.5f;
    right[static_cast<std::size_t>(i)] = -0.25f + i * 1e-4f;
  }
  {
    // The inner scope ends the writer's life before the file is read. Close is still called by
    // hand, because its error could not be checked otherwise.
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 2, 44100, &error)) << error;
    // Two chunks of unequal size, as host requests may be.
    const float* first[2] = {left.data(), right.data()};
    ASSERT_TRUE(writer.WritePlanar(first, 300, &error)) << error;
    const float* second[2] = {left.data() + 300, right.data() + 300};
    ASSERT_TRUE(writer.WritePlanar(second, 700, &error)) << error;
    // A frame is one sample time over both channels, so 300 + 700 gives 1000 and not 2000.
    EXPECT_EQ(writer.FramesWritten(), 1000);
    ASSERT_TRUE(writer.Close(&error)) << error;
  }
  std::string error;
  const auto wav = ReadWav(path, &error);
  std::remove(path.c_str());
  ASSERT_TRUE(wav.has_value()) << error;
  EXPECT_TRUE(wav->isFloat);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 44100);
  ASSERT_EQ(wav->Frames(), 1000);
  // Steps of 97 check frames 291 and 388, one on each side of the chunk border at 300. Samples are
  // stored as floats, so exact equality is expected.
  for (std::size_t i = 0; i < 1000; i += 97) {
    EXPECT_EQ(wav->samples[2 * i], left[i]);
    EXPECT_EQ(wav->samples[2 * i + 1], right[i]);
  }
}

}  // namespace
}  // namespace flvhost
