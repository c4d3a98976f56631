// Round trips of particular stream features: the golden frame, vectors outside
// the limits, picture-with-alpha pairs and random but valid syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "roundtrip_support.h"
#include "vp6/decoder_state.h"

using namespace vp6writer;
using roundtrip::DecodeOne;
using roundtrip::DecoderPtr;

namespace {

// Compares the samples of all three planes but not the width and height.
bool Same(const Picture& a, const Picture& b) { return a.y == b.y && a.u == b.u && a.v == b.v; }

}  // namespace

// Follows the golden frame through its life: set by the key frame, untouched by two plain inter
// frames, replaced at frame 3. Each step is checked against the writer's golden frame as well as
// against decoded pictures.
TEST(GoldenFrame, HoldsTheKeyFrameAfterTwoInterFramesAndTheRefreshedFrameAfterARefresh) {
  EncoderConfig config;
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  Picture keyPicture;
  for (int frame = 0; frame < 4; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = 45;
    control.goldenRefresh = frame == 3;
    const Payload p = encoder.Encode(MakeScene(Motion::Pan, 176, 144, frame), control);
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), p, ok);
    ASSERT_TRUE(ok);
    if (frame == 0) keyPicture = decoded;
    const Picture golden = roundtrip::GoldenOf(decoder.get());
    EXPECT_TRUE(Same(golden, encoder.Golden())) << "frame " << frame;
    if (frame <= 2) {
      EXPECT_TRUE(Same(golden, keyPicture)) << "frame " << frame;
    }
    // Guards the check above: if the scene had not moved, a golden frame that wrongly followed
    // each inter frame would still equal the key picture.
    if (frame == 2) {
      EXPECT_FALSE(Same(decoded, keyPicture));
    }
    if (frame == 3) {
      EXPECT_TRUE(Same(golden, decoded));
    }
  }
}

// The writer plants a vector beyond the limits, and both sides must then give up on the frame at
// the same macroblock, report success and go on to the next frame from identical state.
TEST(VectorLimits, AVectorJustOutsideAbandonsTheRestOfTheFrameAndTheCallSucceeds) {
  EncoderConfig config;
  config.randomSyntax = true;
  config.seed = 99;
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  std::vector<Picture> outputs;
  for (int frame = 0; frame < 6; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = 40;
    // Starts at frame 2 because the check below needs the output from two frames earlier. From
    // frame 4 on, that output itself comes from an abandoned frame.
    control.vectorOutOfLimits = frame >= 2;
    FrameReport report;
    const Payload p = encoder.Encode(MakeScene(Motion::Pan, 192, 96, frame), control, &report);
    if (frame >= 2) {
      ASSERT_TRUE(report.abandoned);
      // A width of 192 is 12 macroblocks, so an index below 12 is also the column, which the pixel
      // loops rely on.
      ASSERT_LT(report.abandonedAt, 12);  // in the top macroblock row
    }
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), p, ok);
    ASSERT_TRUE(ok) << "frame " << frame;
    EXPECT_TRUE(Same(decoded, encoder.Reconstruction())) << "frame " << frame;
    outputs.push_back(decoded);
    if (frame >= 2) {
      // Macroblocks from the failing one on keep the frame from two back.
      const Picture& twoBack = outputs[static_cast<size_t>(frame - 2)];
      const int mbx = report.abandonedAt;
      // The top row is compared from the failing macroblock rightwards, so index 5 starts at x =
      // 80. All rows of pixels from 16 down are then compared over their full width.
      for (int y = 0; y < 16; ++y)
        for (int x = 16 * mbx; x < 192; ++x) ASSERT_EQ(decoded.Y(x, y), twoBack.Y(x, y)) << "frame " << frame;
      for (int y = 16; y < 96; ++y)
        for (int x = 0; x < 192; ++x) ASSERT_EQ(decoded.Y(x, y), twoBack.Y(x, y)) << "frame " << frame;
    }
  }
}

TEST(AlphaPair, PictureAndAlphaStreamsDecodeWithTheAlphaDecoderLinked) {
  EncoderConfig config;
  config.modeVariety = true;
  // Picture and alpha are separate streams, each with its own encoder and decoder state. They
  // share only the configuration and the frame control, which puts key frames at 0 and 15 in both.
  Encoder pictureEncoder(config), alphaEncoder(config);
  DecoderPtr pictureDecoder(vp6::CreateDecoder()), alphaDecoder(vp6::CreateDecoder());
  for (int frame = 0; frame < 30; ++frame) {
    FrameControl control;
    control.keyFrame = frame % 15 == 0;
    control.quantiser = 45;
    const Picture picture = MakeScene(Motion::MovingObject, 176, 144, frame);
    const Picture alpha = MakeAlphaScene(176, 144, frame);
    const Payload pp = pictureEncoder.Encode(picture, control);
    const Payload ap = alphaEncoder.Encode(alpha, control);
    // The importer's order: alpha first, its frame, the link, then the picture.
    bool ok = false;
    // The last argument copies luma only, so chroma of this picture is not meaningful and the
    // comparison below looks at y alone.
    const Picture decodedAlpha = DecodeOne(alphaDecoder.get(), ap, ok, true);
    ASSERT_TRUE(ok);
    // The link is renewed for each frame, after the alpha frame has been output and before the
    // picture is decoded and fetched.
    vp6::LinkAlpha(pictureDecoder.get(), alphaDecoder.get());
    const Picture decodedPicture = DecodeOne(pictureDecoder.get(), pp, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(decodedAlpha.y, alphaEncoder.Reconstruction().y) << "frame " << frame;
    EXPECT_TRUE(Same(decodedPicture, pictureEncoder.Reconstruction())) << "frame " << frame;
    EXPECT_GE(PlanePsnr(decodedAlpha.y.data(), alpha.y.data(), alpha.y.size()), 30.0) << "frame " << frame;
    // The linked alpha plane is the alpha decoder's luma.
    const vp6::Vp6Decoder* pd = pictureDecoder.get();
    ASSERT_NE(pd->planes[vp6::AlphaPlane], nullptr);
    EXPECT_EQ(pd->planes[vp6::AlphaPlane][0], decodedAlpha.y[0]);
    // Row 100, column 50; Y takes x first. Unlike the sample at index 0, this one also fails when
    // the alpha stride is wrong.
    EXPECT_EQ(pd->planes[vp6::AlphaPlane][pd->alphaStride * 100 + 50], decodedAlpha.Y(50, 100));
  }
}

TEST(TransformSelector, Version6ReorderedScanWidensTheVariantThatWouldLoseACoefficient) {
  // Version 6 end positions carry no +1: with a scan that starts 0, 3, 1, ...
  // a block whose only AC value sits at zigzag position 3 ends at scan index 2,
  // whose selector (3) names the three-coefficient variant, which does not read
  // position 3. Such blocks take the variant that covers the value.
  EncoderConfig config;
  config.version = 6;
  config.profile = 0;
  config.reorder = ReorderUpdates::Custom;
  // Gives each zigzag position a rank, and lower ranks are scanned first. Position 3 gets 0,
  // positions 1, 2 and 4 get 1, positions 5 to 9 get 2, and so on up to 13 for position 63, which
  // produces the scan 0, 3, 1, 2, 4 described above.
  for (int pos = 1; pos < 64; ++pos)
    config.customReorder[static_cast<size_t>(pos)] = pos == 3 ? 0 : 1 + static_cast<uint8_t>(pos / 5);
  // Rows varying with vertical frequency 2 inside each block: zigzag position 3.
  Picture picture(64, 48);
  // The cosine is the DCT basis function of vertical frequency 2. Nothing varies across a block,
  // and the (x / 8) * 3 term is constant within it, so it only moves the DC value. Samples stay
  // between about 91 and 186, so the cast never wraps.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      picture.Y(x, y) =
          static_cast<uint8_t>(128 + 40 * std::cos(3.14159265358979 * (2 * (y % 8) + 1) * 2 / 16.0) + (x / 8) * 3);
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  for (int frame = 0; frame < 3; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = 50;
    FrameReport report;
    const Payload p = encoder.Encode(picture, control, &report);
    // Proves that the special case was really reached; without it, the match below could pass on
    // blocks that need no widening. Frames 1 and 2 repeat the same picture as inter frames and are
    // not held to this.
    if (frame == 0) {
      EXPECT_GT(report.widenedTransforms, 0);
    }
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), p, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(Same(decoded, encoder.Reconstruction())) << "frame " << frame;
    EXPECT_GE(LumaPsnr(decoded, picture), 35.0) << "frame " << frame;
  }
}

namespace {

// Stream layout and picture size for the random-syntax tests, filled by position: filter mode and
// loop filter come before width and height.
struct RandomCase {
  const char* name;
  int version, profile;
  bool separated, huffman;
  int filterMode, loopFilter;
  int width, height;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

const RandomCase kRandomCases[] = {
    {"p0v6_bool", 6, 0, true, false, 0, 0, 192, 128},
    {"p0v8_huffman", 8, 0, true, true, 0, 0, 192, 128},
    {"p3v8_adaptive_loopfilter", 8, 3, true, false, 2, 2, 160, 96},
    {"p1v7_fourtap_inline", 7, 1, false, false, 1, 3, 176, 144},
    {"p2v8_huffman_loopfilter", 8, 2, true, true, 2, 3, 128, 64},
};

class RandomSyntax : public testing::TestWithParam<RandomCase> {};

// Settings shared by the three tests below, which set further fields on the result before building
// the encoder. The seed is part of the configuration, so each run of a case is repeatable.
EncoderConfig RandomConfig(const RandomCase& c, uint32_t seed) {
  EncoderConfig config;
  config.version = c.version;
  config.profile = c.profile;
  config.separatedCoefficients = c.separated;
  config.huffman = c.huffman;
  config.filterMode = c.filterMode;
  config.loopFilter = c.loopFilter;
  config.vectorLengthCode = 2;
  config.varianceThreshold = 2;
  config.randomSyntax = true;
  config.seed = seed;
  config.reorder = ReorderUpdates::Random;
  config.modeUpdates = ModeUpdates::Both;
  return config;
}

}  // namespace

// Random choices stand in for a real mode search, so quality against the source is not checked,
// only equality with the writer. Each seed starts a new encoder and decoder pair.
TEST_P(RandomSyntax, RandomModesVectorsAndTokensMatchTheWriter) {
  const RandomCase& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    Encoder encoder(RandomConfig(c, seed));
    DecoderPtr decoder(vp6::CreateDecoder());
    std::array<int, 10> modes{};
    for (int frame = 0; frame < 12; ++frame) {
      FrameControl control;
      // The second key frame, at 7, lands in a running stream and must reset both sides alike.
      control.keyFrame = frame == 0 || frame == 7;
      // Seed 1 gives 17, 40, 63, 22 and so on. As 23 and 64 share no factor, the twelve frames of
      // a seed all get different quantisers.
      control.quantiser = static_cast<int>((seed * 17 + static_cast<uint32_t>(frame) * 23) % 64);
      // Requested at frames 3, 7 and 11; frame 7 is also a key frame, so the two requests are
      // combined there.
      control.goldenRefresh = frame % 4 == 3;
      // Frames 5 and 10 are both inter frames and neither is the last, so a following frame always
      // has to decode after an abandoned one.
      control.vectorOutOfLimits = frame == 5 || frame == 10;
      FrameReport report;
      const Payload p = encoder.Encode(MakeScene(Motion::Pan, c.width, c.height, frame), control, &report);
      for (int m = 0; m < 10; ++m)
        modes[static_cast<size_t>(m)] += control.keyFrame ? 0 : report.modeCounts[static_cast<size_t>(m)];
      bool ok = false;
      const Picture decoded = DecodeOne(decoder.get(), p, ok);
      ASSERT_TRUE(ok) << "seed " << seed << " frame " << frame;
      ASSERT_TRUE(Same(decoded, encoder.Reconstruction())) << "seed " << seed << " frame " << frame;
    }
    // The counts restart with each seed, so every seed must reach all ten modes by itself.
    for (int m = 0; m < 10; ++m) EXPECT_GT(modes[static_cast<size_t>(m)], 0) << "mode " << m;
  }
}

TEST_P(RandomSyntax, VectorsUpToTheLimitsMatchTheWriter) {
  // Vectors reaching the limits read past the frame borders, into the next
  // row and the zeroed margins of both sides' frame buffers.
  const RandomCase& c = GetParam();
  EncoderConfig config = RandomConfig(c, 77);
  // Added on top of RandomConfig and before the encoder is built, which takes the configuration at
  // construction.
  config.randomWideVectors = true;
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  for (int frame = 0; frame < 10; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    // Evaluated as (frame * 7) % 64, which climbs from 0 to 63 over the ten frames without
    // wrapping.
    control.quantiser = frame * 7 % 64;
    // Only frame 6 crosses the limits; the other frames must decode in full, and the ones after it
    // show that both sides recover alike.
    control.vectorOutOfLimits = frame == 6;
    const Payload p = encoder.Encode(MakeScene(Motion::Zoom, c.width, c.height, frame), control);
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), p, ok);
    ASSERT_TRUE(ok) << "frame " << frame;
    ASSERT_TRUE(Same(decoded, encoder.Reconstruction())) << "frame " << frame;
  }
}

TEST_P(RandomSyntax, LargeValuesAtTheLimitsDecodeCleanly) {
  // Large values overflow 16-bit intermediates of the full inverse transform,
  // where the order of saturation is the implementation's own: only a clean,
  // successful decode is required.
  const RandomCase& c = GetParam();
  EncoderConfig config = RandomConfig(c, 78);
  config.randomWideVectors = true;
  config.randomMagnitude = 2114;
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  for (int frame = 0; frame < 10; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = frame * 7 % 64;
    const Payload p = encoder.Encode(MakeScene(Motion::Zoom, c.width, c.height, frame), control);
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), p, ok);
    // Success and the picture's width are the only demands here; comparing samples with
    // Reconstruction() would tie the test to one order of saturation.
    ASSERT_TRUE(ok) << "frame " << frame;
    ASSERT_EQ(decoded.width, c.width);
  }
}

// Each row runs through all three tests above, fifteen in total, with the row's name as the
// suffix.
INSTANTIATE_TEST_SUITE_P(Layouts, RandomSyntax, testing::ValuesIn(kRandomCases),
                         [](const testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

// The same encoder and decoder go through all three sizes, first shrinking and then growing, so
// buffers sized for an earlier picture cannot be carried over unnoticed.
TEST(SizeChange, AKeyFrameOfANewSizeRedimensionsBothSides) {
  EncoderConfig config;
  config.huffman = true;
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  const std::pair<int, int> sizes[] = {{176, 144}, {96, 64}, {320, 240}};
  for (const auto& [w, h] : sizes)
    for (int frame = 0; frame < 4; ++frame) {
      FrameControl control;
      // The count restarts with each size, so the first picture of a new size is always a key
      // frame. The three inter frames after it show that the reference frames took on the new size
      // too.
      control.keyFrame = frame == 0;
      control.quantiser = 45;
      const Payload p = encoder.Encode(MakeScene(Motion::MovingObject, w, h, frame), control);
      bool ok = false;
      const Picture decoded = DecodeOne(decoder.get(), p, ok);
      ASSERT_TRUE(ok);
      ASSERT_EQ(decoded.width, w);
      ASSERT_TRUE(Same(decoded, encoder.Reconstruction())) << w << "x" << h << " frame " << frame;
    }
}
