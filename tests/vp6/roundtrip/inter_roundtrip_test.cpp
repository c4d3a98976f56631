// Inter-frame sequences written by the test-stream writer and decoded by the
// decoder: every frame must equal the writer's reconstruction exactly (so no
// drift can build up) and stay close to the source.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "roundtrip_support.h"

using namespace vp6writer;
using roundtrip::DecodeOne;
using roundtrip::DecoderPtr;

namespace {

// One row of the table below, filled by position: the four numbers after the motion are width,
// height, quantiser and frame count. The last two members have defaults, so most rows leave them
// out.
struct SequenceCase {
  const char* name;
  std::function<void(EncoderConfig&)> configure;
  Motion motion;
  int width, height, quantiser, frames;
  int goldenInterval = 0;
  bool cycleFilterSelection = false;  // version 8: resend the filter fields every frame
};

// Returns a default configuration with only version and profile changed. The lambdas below assign
// it over the whole of `c`, so it has to be their first statement; a field set before it would be
// lost.
EncoderConfig Base(int version, int profile) {
  EncoderConfig c;
  c.version = version;
  c.profile = profile;
  return c;
}

// Names double as test name suffixes, so they must be unique and hold only letters, digits and
// underscores.
const SequenceCase kCases[] = {
    {"profile0_v6_pan", [](EncoderConfig& c) { c = Base(6, 0); }, Motion::Pan, 176, 144, 40, 30},
    {"profile0_v7_huffman_object",
     [](EncoderConfig& c) {
       c = Base(7, 0);
       c.huffman = true;
     },
     Motion::MovingObject, 176, 144, 30, 30},
    {"profile0_v8_zoom_variety",
     [](EncoderConfig& c) {
       c = Base(8, 0);
       c.modeVariety = true;
     },
     Motion::Zoom, 160, 128, 50, 30},
    {"bilinear_v8",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.filterMode = 0;
     },
     Motion::Pan, 176, 144, 45, 30},
    {"fourtap_v8_selections",
     [](EncoderConfig& c) {
       // The row ends in 32, 0, true: 32 frames, no golden refresh, and a filter selection that
       // changes with each inter frame.
       c = Base(8, 3);
       c.filterMode = 1;
     },
     Motion::Pan, 176, 144, 45, 32, 0, true},
    {"fourtap_v7",
     [](EncoderConfig& c) {
       c = Base(7, 1);
       c.filterMode = 1;
     },
     Motion::MovingObject, 176, 144, 35, 30},
    {"adaptive_v8_loopfilter2",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.filterMode = 2;
       c.vectorLengthCode = 3;
       c.varianceThreshold = 4;
       c.loopFilter = 2;
     },
     Motion::Pan, 176, 144, 40, 30},
    {"adaptive_v7_loopfilter3_shifted_threshold",
     [](EncoderConfig& c) {
       c = Base(7, 2);
       c.filterMode = 2;
       c.vectorLengthCode = 0;
       c.varianceThreshold = 3;
       c.loopFilter = 3;
     },
     Motion::Zoom, 176, 144, 25, 30},
    {"adaptive_v6_inline_length1",
     [](EncoderConfig& c) {
       c = Base(6, 1);
       c.separatedCoefficients = false;
       c.filterMode = 2;
       c.vectorLengthCode = 1;
       c.varianceThreshold = 0;
       c.loopFilter = 2;
     },
     Motion::MovingObject, 176, 144, 45, 30},
    {"adaptive_v8_huffman_loopfilter",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.huffman = true;
       c.filterMode = 2;
       c.varianceThreshold = 20;
       c.vectorLengthCode = 7;
       c.loopFilter = 3;
       c.filterSelection = 13;
     },
     Motion::Pan, 176, 144, 55, 30},
    {"mode_weight_vectors_variety",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.modeUpdates = ModeUpdates::WeightVectors;
       c.modeVariety = true;
     },
     Motion::MovingObject, 176, 144, 40, 30},
    {"mode_deltas_reorder",
     [](EncoderConfig& c) {
       c = Base(7, 3);
       c.modeUpdates = ModeUpdates::Deltas;
       c.reorder = ReorderUpdates::Adaptive;
       c.loopFilter = 2;
     },
     Motion::Pan, 176, 144, 40, 30},
    {"mode_both_v6_reorder_random",
     [](EncoderConfig& c) {
       c = Base(6, 2);
       c.modeUpdates = ModeUpdates::Both;
       c.reorder = ReorderUpdates::Random;
       c.modeVariety = true;
     },
     Motion::Zoom, 176, 144, 40, 30},
    {"scene_cut_golden", [](EncoderConfig& c) { c = Base(8, 3); }, Motion::SceneCut, 176, 144, 40, 30},
    {"golden_refresh_every_5",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.modeVariety = true;
     },
     Motion::MovingObject, 176, 144, 40, 30, 5},
    {"no_updates",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.coefficientUpdates = CoefficientUpdates::None;
       c.vectorUpdates = false;
     },
     Motion::Pan, 176, 144, 40, 30},
    {"still_long",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.loopFilter = 2;
     },
     Motion::Still, 64, 48, 50, 60},
    {"pan_640x368",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.loopFilter = 2;
       c.thoroughSearch = false;
     },
     Motion::Pan, 640, 368, 40, 30},
    {"object_1280x720_huffman",
     [](EncoderConfig& c) {
       c = Base(8, 3);
       c.huffman = true;
       c.searchRange = 8;
       c.thoroughSearch = false;
     },
     Motion::MovingObject, 1280, 720, 40, 30},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. It makes failures print the case's name instead of its raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class InterRoundTrip : public testing::TestWithParam<SequenceCase> {};

}  // namespace

// One encoder and one decoder live through the whole sequence, so each frame is predicted from
// what both sides kept of earlier ones. The reconstruction has to be read after its own Encode
// call and before the next.
TEST_P(InterRoundTrip, EveryFrameMatchesTheWriterAndTheSource) {
  const SequenceCase& c = GetParam();
  EncoderConfig config;
  // Must run before the encoder is constructed from `config`. Later changes go through
  // encoder.config(), as the filter selection does below, and `config` itself keeps the case's
  // settings for the checks at the end.
  c.configure(config);
  Encoder encoder(config);
  DecoderPtr decoder(vp6::CreateDecoder());
  ASSERT_TRUE(decoder);
  std::array<int, 10> modes{};
  int longVectors = 0, shortVectors = 0;
  for (int frame = 0; frame < c.frames; ++frame) {
    const Picture source = MakeScene(c.motion, c.width, c.height, frame);
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = c.quantiser;
    // Frame 0 is excluded because it is the key frame. With an interval of 5 and 30 frames, the
    // refreshes fall on frames 5, 10, 15, 20 and 25.
    control.goldenRefresh = !control.keyFrame && c.goldenInterval > 0 && frame % c.goldenInterval == 0;
    if (c.cycleFilterSelection && frame > 0) {
      // Over 32 frames the selection runs 1 to 15, is 0 at frame 16, then runs 1 to 15 again, so
      // all sixteen values are met. The fields must be sent each time, or the decoder would go on
      // with the previous selection.
      encoder.config().filterSelection = frame % 16;
      control.sendFilterFields = true;
    }
    FrameReport report;
    const Payload payload = encoder.Encode(source, control, &report);
    // The key frame's counts are left out, so the totals describe inter coding alone.
    for (int m = 0; m < 10; ++m)
      modes[static_cast<size_t>(m)] += frame > 0 ? report.modeCounts[static_cast<size_t>(m)] : 0;
    longVectors += report.longVectorComponents;
    shortVectors += report.shortVectorComponents;
    bool ok = false;
    const Picture decoded = DecodeOne(decoder.get(), payload, ok);
    ASSERT_TRUE(ok) << "frame " << frame;
    const Picture expected = encoder.Reconstruction();
    // Fatal on purpose of the comparison: later frames predict from this one, so after the first
    // difference their failures would say nothing new. The PSNR in the message shows whether the
    // difference is slight or gross.
    ASSERT_TRUE(decoded.y == expected.y && decoded.u == expected.u && decoded.v == expected.v)
        << "frame " << frame << ": decoder and writer differ, PSNR between them " << Psnr(decoded, expected);
    // A quality miss does not stop the sequence, since both sides still agree. The floor is a step
    // function: quantiser 25 asks for 24 dB, 45 for 28 dB and 55 for 33 dB.
    EXPECT_GE(Psnr(decoded, source), roundtrip::PsnrFloor(c.quantiser)) << "frame " << frame;
  }
  // An exact match proves nothing about a mode that was never coded, so each of the ten must occur
  // at least once over the sequence.
  if (config.modeVariety) {
    for (int m = 0; m < 10; ++m) EXPECT_GT(modes[static_cast<size_t>(m)], 0) << "mode " << m << " never used";
  }
  // Likewise, a pan must exercise both the long and the short coding of vector components.
  if (c.motion == Motion::Pan) {
    EXPECT_GT(longVectors, 0);
    EXPECT_GT(shortVectors, 0);
  }
  if (c.motion == Motion::SceneCut) {
    // The return to the first scene is answered from the golden frame.
    EXPECT_GT(modes[5] + modes[6] + modes[8] + modes[9], 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, InterRoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });
