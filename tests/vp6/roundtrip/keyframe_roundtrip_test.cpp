// Key frames written by the test-stream writer, decoded by the decoder: the
// decoder's picture must equal the writer's own reconstruction exactly and lie
// close to the source.
#include <gtest/gtest.h>

#include <string>

#include "roundtrip_support.h"

using namespace vp6writer;
using roundtrip::DecodeOne;
using roundtrip::DecoderPtr;

namespace {

// A combination of stream options, filled by position in the table below; the test copies each
// member into the EncoderConfig.
struct Layout {
  const char* name;
  int version, profile;
  bool separated, huffman;
  int filterMode;
  CoefficientUpdates updates;
  ReorderUpdates reorder;
};

// Cases() picks entry 3 by index for its extra cases, so inserting or reordering rows above it
// changes which layout they use.
const Layout kLayouts[] = {
    {"p0v6", 6, 0, false, false, 0, CoefficientUpdates::Optimal, ReorderUpdates::None},
    {"p0v7sep", 7, 0, true, false, 0, CoefficientUpdates::Optimal, ReorderUpdates::None},
    {"p0v8huff", 8, 0, false, true, 0, CoefficientUpdates::Optimal, ReorderUpdates::None},
    {"p3v8sep", 8, 3, true, false, 2, CoefficientUpdates::Optimal, ReorderUpdates::None},
    {"p3v8inline", 8, 3, false, false, 1, CoefficientUpdates::Optimal, ReorderUpdates::Adaptive},
    {"p1v7huff", 7, 1, true, true, 2, CoefficientUpdates::Optimal, ReorderUpdates::Adaptive},
    {"p2v6inline", 6, 2, false, false, 0, CoefficientUpdates::None, ReorderUpdates::None},
    {"p2v6reorder", 6, 2, true, false, 2, CoefficientUpdates::Random, ReorderUpdates::Random},
    {"p0v6huffreorder", 6, 0, true, true, 0, CoefficientUpdates::Optimal, ReorderUpdates::Adaptive},
    {"p3v8huffnone", 8, 3, true, true, 0, CoefficientUpdates::None, ReorderUpdates::Random},
};

struct Case {
  Layout layout;
  int width, height, quantiser;
  Pattern pattern;
};

// Yields 54 cases: ten layouts at five quantisers each, plus one layout at all four sizes.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::pair<int, int> sizes[] = {{16, 16}, {176, 144}, {640, 368}, {1280, 720}};
  int i = 0;
  for (const Layout& l : kLayouts)
    for (int q : {0, 20, 40, 55, 63}) {
      // Every layout at every quantiser; sizes and patterns rotate so that
      // each meets every layout without running all combinations.
      const auto [w, h] = sizes[i % 4];
      // Layout 1 covers i = 5 to 9 and so gets sizes 1, 2, 3, 0, 1 and patterns 0 to 4. With five
      // quantisers and five patterns, a pattern always meets the same quantiser: pattern 0 goes
      // with 0 and pattern 4 with 63. Changing either count shifts all the pairings.
      cases.push_back({l, w, h, q, static_cast<Pattern>(i % 5)});
      ++i;
    }
  for (const auto& [w, h] : sizes) cases.push_back({kLayouts[3], w, h, 40, Pattern::Mixed});
  return cases;
}

// Found by GoogleTest through the type's namespace; it gives failures a readable description of
// the case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.layout.name << " " << c.width << "x" << c.height << " q" << c.quantiser;
}

class KeyFrameRoundTrip : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(KeyFrameRoundTrip, DecoderReproducesTheWritersReconstruction) {
  const Case& c = GetParam();
  EncoderConfig config;
  config.version = c.layout.version;
  config.profile = c.layout.profile;
  config.separatedCoefficients = c.layout.separated;
  config.huffman = c.layout.huffman;
  config.filterMode = c.layout.filterMode;
  config.coefficientUpdates = c.layout.updates;
  config.reorder = c.layout.reorder;
  Encoder encoder(config);
  const Picture source = MakePattern(c.pattern, c.width, c.height, 3);
  DecoderPtr decoder(vp6::CreateDecoder());
  ASSERT_TRUE(decoder);
  // Two key frames: the second meets models and buffers left by the first.
  for (int frame = 0; frame < 2; ++frame) {
    FrameControl control;
    control.keyFrame = true;
    // The second frame mirrors the quantiser, so 20 is followed by 43 and 0 by 63. As no case uses
    // 31.5, the two frames always differ, and quantiser-dependent state must be rebuilt.
    control.quantiser = frame == 0 ? c.quantiser : 63 - c.quantiser;
    const Payload payload = encoder.Encode(source, control);
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), payload, ok);
    ASSERT_TRUE(ok);
    const Picture expected = encoder.Reconstruction();
    // The size is settled first, so that the plane comparison and PSNR below work on pictures of
    // equal dimensions.
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_TRUE(decoded.y == expected.y && decoded.u == expected.u && decoded.v == expected.v)
        << "decoder and writer differ; PSNR between them " << Psnr(decoded, expected);
    // The floor follows the frame's own quantiser: a case at 20 must reach 24 dB on its first
    // frame and 28 dB on its second, coded at 43.
    EXPECT_GE(Psnr(decoded, source), roundtrip::PsnrFloor(control.quantiser)) << "quantiser " << control.quantiser;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyFrameRoundTrip, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Names must be unique within the suite. The pattern is needed in them
                           // because p3v8sep at 176x144 and quantiser 40 arises twice, once in the
                           // rotation (i = 17) and once among the extra Mixed cases.
                           const Case& c = info.param;
                           return std::string(c.layout.name) + "_" + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + "_q" + std::to_string(c.quantiser) + "_" +
                                  PatternName(c.pattern);
                         });
