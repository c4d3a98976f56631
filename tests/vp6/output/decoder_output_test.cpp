// The output stage inside the decoder: GetFrame's level choice, post-processing and BGRA
// conversion, on streams from our own writer and on the real sample files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "frame_output.h"
#include "picture/bgra_converter.h"
#include "sample_files.h"
#include "stream_input.h"
#include "test_dsp.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc.h"
#include "vp6enc/writer/encoder.h"

namespace vp6 {
namespace {

// Runs whole streams through decoders and checks what GetFrame hands out: the chosen
// post-processing level, the processed planes and the converted BGRA pixels. Synthetic streams
// come from the project's encoder, and sample files are compared with stored digests. Most tests
// decode a payload, call GetFrame, and then read the internal state or the last output planes,
// which are only meaningful in that order. Timing tests replace the clock with a counter in global
// variables, so that level selection does not depend on the machine.
struct DecoderDeleter {
  void operator()(Vp6Decoder* d) const { DestroyDecoder(d); }
};
using DecoderPtr = std::unique_ptr<Vp6Decoder, DecoderDeleter>;

using Payloads = std::vector<vp6writer::Payload>;

// The frame index is the scene's time, so successive pictures differ and the stream contains real
// motion.
Payloads MovingStream(int width, int height, int frames, int quantiser) {
  std::vector<vp6writer::Picture> pictures;
  for (int i = 0; i < frames; ++i) {
    pictures.push_back(vp6writer::MakeScene(vp6writer::Motion::MovingObject, width, height, i));
  }
  vp6writer::EncoderConfig config;
  return vp6writer::EncodeSequence(config, pictures, quantiser, 0, 3);
}

// Uses the alpha scene generator with a fixed quantiser of 20, and leaves the remaining encoder
// arguments at their defaults.
Payloads AlphaStream(int width, int height, int frames) {
  std::vector<vp6writer::Picture> pictures;
  for (int i = 0; i < frames; ++i) pictures.push_back(vp6writer::MakeAlphaScene(width, height, i));
  return vp6writer::EncodeSequence(vp6writer::EncoderConfig{}, pictures, 20);
}

vp6::Vp6Result Decode(Vp6Decoder* d, const vp6writer::Payload& p) {
  return DecodePayload(d, p.data(), static_cast<std::uint32_t>(p.size()));
}

// Picture areas of a frame, plane by plane.
std::vector<std::uint8_t> PictureBytes(const YuvFrame* f, bool withChroma = true) {
  // Rows are cut at the visible width rather than the stride, so border and padding bytes cannot
  // make two equal pictures differ.
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < f->height; ++y)
    bytes.insert(bytes.end(), f->lumaPlane + y * f->lumaStride, f->lumaPlane + y * f->lumaStride + f->width);
  if (!withChroma) return bytes;
  for (const std::uint8_t* plane : {f->uPlane, f->vPlane}) {
    for (int y = 0; y < f->chromaHeight; ++y) {
      bytes.insert(bytes.end(), plane + y * f->chromaStride, plane + y * f->chromaStride + f->chromaWidth);
    }
  }
  return bytes;
}

// Digests the planes of the latest GetFrame, so it has to be called after GetFrame and before the
// next one.
std::string OutputMd5(Vp6Decoder* d) { return vp6dec::FrameMd5(LastOutputPlanes(d)); }

// Two decoders read the same stream, one without post-processing. If processed pixels leaked into
// a reference frame, later predictions would use them and the two decoders would drift apart, so
// previous and golden frames are compared after each picture.
TEST(DecoderOutput, PostProcessingNeverChangesTheReferenceFrames) {
  const Payloads stream = MovingStream(96, 64, 12, 45);
  for (int level = 1; level <= 4; ++level) {
    DecoderPtr plain(CreateDecoder()), processed(CreateDecoder());
    SetFixedPostProcLevel(plain.get(), 0);
    SetFixedPostProcLevel(processed.get(), level);
    // Counts the pictures whose output differs. Without it the test would also pass if the level
    // had no effect at all.
    int outputsDiffer = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      ASSERT_EQ(Decode(plain.get(), stream[i]), vp6::Vp6Result::Ok);
      ASSERT_EQ(Decode(processed.get(), stream[i]), vp6::Vp6Result::Ok);
      ASSERT_EQ(GetFrame(plain.get(), nullptr, 96, 64), vp6::Vp6Result::Ok);
      ASSERT_EQ(GetFrame(processed.get(), nullptr, 96, 64), vp6::Vp6Result::Ok);
      const Vp6DecoderState& a = *DecoderState(plain.get());
      const Vp6DecoderState& b = *DecoderState(processed.get());
      ASSERT_EQ(PictureBytes(a.previousFrame), PictureBytes(b.previousFrame)) << "level " << level << " frame " << i;
      ASSERT_EQ(PictureBytes(a.goldenFrame), PictureBytes(b.goldenFrame)) << "level " << level << " frame " << i;
      EXPECT_EQ(b.postProcLevel, static_cast<std::uint32_t>(level));
      if (OutputMd5(plain.get()) != OutputMd5(processed.get())) ++outputsDiffer;
    }
    EXPECT_GT(outputsDiffer, 0) << "level " << level << " never changed the output";
  }
}

TEST(DecoderOutput, HandedOutFrameIsThePostProcessedPicture) {
  const Payloads stream = MovingStream(64, 48, 3, 50);
  DecoderPtr d(CreateDecoder());
  SetFixedPostProcLevel(d.get(), 3);
  // All three pictures are decoded before the single GetFrame, so the state describes the last
  // one.
  for (const auto& p : stream) ASSERT_EQ(Decode(d.get(), p), vp6::Vp6Result::Ok);
  ASSERT_EQ(GetFrame(d.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  // The same post-processing run by hand on the decoded frame.
  const YuvFrame* src = s.outputFrame;
  // Each plane gets a margin of one sample on all sides. Luma is therefore 66 wide and its first
  // picture sample is at 66 + 1 = 67; for chroma it is 34 + 1 = 35.
  std::vector<std::uint8_t> y((64 + 2) * (48 + 2)), u((32 + 2) * (24 + 2)), v(u.size());
  PostProcPicture picture{};
  picture.planes[0] = {src->lumaPlane, src->lumaStride, y.data() + 66 + 1, 66, 64, 48};
  picture.planes[1] = {src->uPlane, src->chromaStride, u.data() + 34 + 1, 34, 32, 24};
  picture.planes[2] = {src->vPlane, src->chromaStride, v.data() + 34 + 1, 34, 32, 24};
  picture.planeCount = 3;
  std::vector<std::int32_t> activity(48 * 3 / 2), bound(512);
  // The strength depends on the quantiser average left by the last decode, so it is read from the
  // decoder and not assumed.
  PostProcessPicture(picture, 3, static_cast<int>(s.quantiserAverage), {activity.data(), bound.data()}, vp6test::Dsp());
  const DecodedPlanes out = LastOutputPlanes(d.get());
  for (int row = 0; row < 48; ++row) {
    // Only the 64 visible samples of a row are compared; the margins and the decoder's own padding
    // may differ.
    ASSERT_EQ(0, std::memcmp(out.luma + row * out.lumaStride, y.data() + 67 + row * 66, 64)) << row;
  }
  for (int row = 0; row < 24; ++row) {
    ASSERT_EQ(0, std::memcmp(out.u + row * out.chromaStride, u.data() + 35 + row * 34, 32)) << row;
    ASSERT_EQ(0, std::memcmp(out.v + row * out.chromaStride, v.data() + 35 + row * 34, 32)) << row;
  }
}

// A counter that advances by gStep on every reading: each decode and each post-processing
// step then lasts gStep ticks.
std::uint64_t gTicks = 0;
std::uint64_t gStep = 0;
// The step is added before the value is returned, so two successive readings differ by exactly
// gStep. The total is never reset between tests, which does no harm because only differences
// count.
std::uint64_t SteppingCounter() { return gTicks += gStep; }

DecoderSettings SteppingClock() {
  DecoderSettings settings;
  settings.readCounter = SteppingCounter;
  // With 1000 ticks per second one tick is a millisecond, so gStep can be read as milliseconds.
  settings.counterFrequency = 1000;
  return settings;
}

TEST(DecoderOutput, InjectedClockSteersTheLevel) {
  const Payloads stream = MovingStream(64, 48, 2, 40);
  // The highest level whose estimate fits wins. A step of 2 ms gives 3 ms, so level 4 fits. At 14
  // ms levels 4 and 3 need 21 ms, but level 2 needs 17.5. At 16 ms level 2 needs 20 and level 1
  // needs 18. At 17 ms even level 1 needs 19.125, which leaves level 0.
  struct Case {
    std::uint64_t stepMs;
    std::uint32_t level;
  };
  // First GetFrame: D = A = step, no post time measured: estimates 1.5, 1.5, 1.25 and 1.125
  // times the step against 18.2 ms.
  for (const Case& c : {Case{2, 4}, Case{14, 2}, Case{16, 1}, Case{17, 0}}) {
    // A new decoder for each case, so that no averages from the previous step length influence the
    // choice.
    DecoderPtr d(CreateDecoder(SteppingClock())), fixed(CreateDecoder());
    SetFixedPostProcLevel(fixed.get(), static_cast<int>(c.level));
    gStep = c.stepMs;
    ASSERT_EQ(Decode(d.get(), stream[0]), vp6::Vp6Result::Ok);
    ASSERT_EQ(Decode(fixed.get(), stream[0]), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(fixed.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);
    const Vp6DecoderState& s = *DecoderState(d.get());
    EXPECT_EQ(s.postProcLevel, c.level) << c.stepMs;
    // The first measurement becomes the mean as it is, stored in seconds. Level 0 is timed as
    // well.
    EXPECT_DOUBLE_EQ(s.meanPostTime[c.level], c.stepMs / 1000.0);
    // The level chosen by timing has to give the same pixels as the same level set by hand.
    EXPECT_EQ(OutputMd5(d.get()), OutputMd5(fixed.get()));
  }
}

TEST(DecoderOutput, OverBudgetResetsTheMeanDecodeTime) {
  const Payloads stream = MovingStream(64, 48, 3, 40);
  DecoderPtr d(CreateDecoder(SteppingClock()));
  gStep = 2;
  ASSERT_EQ(Decode(d.get(), stream[0]), vp6::Vp6Result::Ok);
  ASSERT_EQ(GetFrame(d.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);  // level 4, P[4] = 2 ms
  // The step changes before the decode, because both the decode and the output step are measured
  // with it.
  gStep = 30;
  ASSERT_EQ(Decode(d.get(), stream[1]), vp6::Vp6Result::Ok);          // D = 30 ms, A = (7 * 2 + 30) / 8 ms
  ASSERT_EQ(GetFrame(d.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);  // S = 30 + 0.25 + 2 > 21: nothing fits
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.postProcLevel, 0u);
  // The running mean would have been (14 + 30) / 8 = 5.5 ms. Going over budget replaces it with
  // the latest decode time, so the slow picture counts in full.
  EXPECT_DOUBLE_EQ(s.meanDecodeTime, 0.030);
  EXPECT_DOUBLE_EQ(s.meanPostTime[0], 0.030);
}

struct Bgra {
  int width, height;
  std::vector<std::uint32_t> words;
  // The width is rounded up to a multiple of 16: 70 becomes 80, leaving ten padding words per row.
  // The fill value marks words that nobody has written.
  Bgra(int w, int h) : width(w), height(h), words(static_cast<size_t>(((w + 15) & ~15)) * h, 0xDEADBEEF) {}
  // The importer's descriptor: bottom-up into rows padded to 16 pixels.
  BgraOutputDesc Desc() {
    const int rowWords = (width + 15) & ~15;
    // The pointer refers into words, so this object has to outlive the descriptor. For a width of
    // 70 the stride is -320 bytes, counted from the start of the last row.
    return {3, width, height, 0, -4 * rowWords, words.data() + static_cast<size_t>(rowWords) * (height - 1)};
  }
  std::uint32_t Pixel(int x, int y) const {
    // Undoes the flip, so that callers can use picture coordinates: with a height of 45, y = 0
    // reads buffer row 44.
    return words[static_cast<size_t>(height - 1 - y) * ((width + 15) & ~15) + x];
  }
};

TEST(DecoderOutput, GetFrameConvertsTheHandedOutPlanes) {
  const Payloads stream = MovingStream(80, 48, 2, 30);
  for (int level : {0, 4}) {
    DecoderPtr d(CreateDecoder());
    SetFixedPostProcLevel(d.get(), level);
    for (const auto& p : stream) ASSERT_EQ(Decode(d.get(), p), vp6::Vp6Result::Ok);
    Bgra out(70, 45);  // cropped at the top-left corner
    BgraOutputDesc desc = out.Desc();
    ASSERT_EQ(GetFrame(d.get(), &desc, 70, 45), vp6::Vp6Result::Ok);
    const DecodedPlanes planes = LastOutputPlanes(d.get());
    // The output planes report the requested width, not the 80 columns of the decoded picture.
    EXPECT_EQ(planes.width, 70);
    picture::BgraTables colours;
    // Expected colours are computed from the planes that GetFrame handed out, so the comparison
    // holds with and without post-processing.
    picture::BuildBt601VideoRangeTables(colours);
    for (int y = 0; y < 45; ++y) {
      // Runs to the padded row length, so that columns 70 to 79 are checked for stray writes.
      for (int x = 0; x < 80; ++x) {
        const std::uint32_t got = out.Pixel(x, y);
        if (x >= 70) {
          ASSERT_EQ(got, 0xDEADBEEFu) << "pixel beyond the width written";
          continue;
        }
        // Without a linked alpha decoder the top byte is 255. Chroma has half the resolution both
        // ways, so pixels (10, 6) and (11, 7) use the same sample (5, 3).
        const std::uint32_t expected =
            0xFF000000u | picture::ConvertPixel(colours, planes.luma[y * planes.lumaStride + x],
                                                planes.u[(y / 2) * planes.chromaStride + x / 2],
                                                planes.v[(y / 2) * planes.chromaStride + x / 2]);
        ASSERT_EQ(got, expected) << x << "," << y;
      }
    }
  }
}

TEST(DecoderOutput, RefusedFormatFailsGetFrameAndWritesNothing) {
  const Payloads stream = MovingStream(32, 32, 1, 30);
  DecoderPtr d(CreateDecoder());
  ASSERT_EQ(Decode(d.get(), stream[0]), vp6::Vp6Result::Ok);
  Bgra out(32, 32);
  BgraOutputDesc desc = out.Desc();
  desc.format = 4;
  EXPECT_EQ(GetFrame(d.get(), &desc, 32, 32), vp6::Vp6Result::OutputRefused);
  for (std::uint32_t w : out.words) ASSERT_EQ(w, 0xDEADBEEFu);
  // The format is still the refused one, so the different result shows that the size is checked
  // first.
  EXPECT_EQ(GetFrame(d.get(), &desc, 33, 32),
            vp6::Vp6Result::PayloadRejected);  // too large: refused before the conversion
}

TEST(DecoderOutput, LinkedAlphaGivesPremultipliedPixels) {
  const Payloads picture = MovingStream(64, 48, 4, 25);
  const Payloads alpha = AlphaStream(64, 48, 4);
  for (int level : {0, 2, 4}) {
    DecoderPtr pic(CreateDecoder()), alp(CreateDecoder());
    SetFixedPostProcLevel(pic.get(), level);
    // Both decoders use the same level, and the alpha values compared below are those after
    // post-processing.
    SetFixedPostProcLevel(alp.get(), level);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // The alpha picture is decoded and fetched before the colour picture's GetFrame, which needs
      // its output planes for the same frame.
      ASSERT_EQ(Decode(alp.get(), alpha[i]), vp6::Vp6Result::Ok);
      ASSERT_EQ(GetFrame(alp.get(), nullptr, 64, 48), vp6::Vp6Result::Ok);
      LinkAlpha(pic.get(), alp.get());
      ASSERT_EQ(Decode(pic.get(), picture[i]), vp6::Vp6Result::Ok);
      Bgra out(64, 48);
      BgraOutputDesc desc = out.Desc();
      ASSERT_EQ(GetFrame(pic.get(), &desc, 64, 48), vp6::Vp6Result::Ok);
      const DecodedPlanes a = LastOutputPlanes(alp.get());
      int zeros = 0, partial = 0;
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
          const std::uint32_t w = out.Pixel(x, y);
          const std::uint32_t av = a.luma[y * a.lumaStride + x];
          // The luma of the alpha picture goes into the top byte unchanged.
          ASSERT_EQ(w >> 24, av);
          if (av == 0) {
            // Multiplying by zero alpha clears the colour too, so the whole word has to be zero.
            ASSERT_EQ(w, 0u);
            ++zeros;
            continue;
          }
          if (av < 255) ++partial;
          // A premultiplied colour cannot exceed its alpha: full intensity at alpha 128 gives at
          // most 128.
          ASSERT_LE((w >> 16) & 0xFF, av);
          ASSERT_LE((w >> 8) & 0xFF, av);
          ASSERT_LE(w & 0xFF, av);
        }
      }
      // If each pixel were opaque, the checks above would say nothing about the multiplication.
      EXPECT_GT(zeros + partial, 0) << "the alpha scene should not be opaque everywhere";
    }
    // Alpha streams carry no chroma, and the decoder has to have recognised that.
    EXPECT_EQ(DecoderState(alp.get())->lumaOnly, 1);
  }
}

// The alpha plane covers 32x32, so a 64x48 request would read beyond it and has to fail before the
// first pixel is written.
TEST(DecoderOutput, AlphaPictureSmallerThanTheRequestIsRefused) {
  const Payloads picture = MovingStream(64, 48, 1, 25);
  const Payloads alpha = AlphaStream(32, 32, 1);
  DecoderPtr pic(CreateDecoder()), alp(CreateDecoder());
  ASSERT_EQ(Decode(alp.get(), alpha[0]), vp6::Vp6Result::Ok);
  ASSERT_EQ(GetFrame(alp.get(), nullptr, 32, 32), vp6::Vp6Result::Ok);
  LinkAlpha(pic.get(), alp.get());
  ASSERT_EQ(Decode(pic.get(), picture[0]), vp6::Vp6Result::Ok);
  Bgra out(64, 48);
  BgraOutputDesc desc = out.Desc();
  EXPECT_EQ(GetFrame(pic.get(), &desc, 64, 48), vp6::Vp6Result::OutputRefused);
  for (std::uint32_t w : out.words) ASSERT_EQ(w, 0xDEADBEEFu);
  Bgra small(32, 32);  // a request the alpha picture covers is converted
  BgraOutputDesc smallDesc = small.Desc();
  // The refused call did not use up the decoded picture: a smaller request succeeds without
  // another decode.
  EXPECT_EQ(GetFrame(pic.get(), &smallDesc, 32, 32), vp6::Vp6Result::Ok);
  EXPECT_EQ(small.Pixel(0, 0) >> 24, LastOutputPlanes(alp.get()).luma[0]);
}

// Real files: post-processed at a fixed level with the decoder's quantiserAverage, every frame
// listed in md5/<file>.pp<L>.md5 matches.
struct SampleLevel {
  const char* file;
  int level;
};

class SamplePostProc : public ::testing::TestWithParam<SampleLevel> {};

TEST_P(SamplePostProc, FramesMatchTheReferenceMd5s) {
  const std::filesystem::path dir(FLVIMPORT_SAMPLES_DIR);
  const std::filesystem::path file = dir / GetParam().file;
  const std::filesystem::path md5 =
      dir / "md5" / (std::string(GetParam().file) + ".pp" + std::to_string(GetParam().level) + ".md5");
  if (!std::filesystem::exists(file) || !std::filesystem::exists(md5)) SAMPLE_ABSENT() << "samples folder absent";
  std::vector<std::string> reference;
  {
    std::ifstream in(md5);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      long index;
      std::string kind, sum;
      // Lines without all three fields are skipped. The index is read but not compared, so the
      // list has to be in frame order.
      if (fields >> index >> kind >> sum) reference.push_back(sum);
    }
  }
  vp6dec::StreamInput input;
  std::string error;
  ASSERT_TRUE(vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) << error;
  // The stream may hold more pictures than the list; only those with a reference digest are
  // decoded.
  ASSERT_GE(input.payloads.size(), reference.size());
  DecoderPtr d(CreateDecoder());
  SetFixedPostProcLevel(d.get(), GetParam().level);
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // A span is an offset and a length into the loaded bytes, so input has to stay alive during
    // the loop.
    const vp6dec::PayloadSpan& span = input.payloads[i];
    ASSERT_EQ(DecodePayload(d.get(), input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length)),
              vp6::Vp6Result::Ok);
    const Vp6DecoderState& s = *DecoderState(d.get());
    // Asks for the size that the decoder took from the stream, so nothing is cropped; it is known
    // only after the decode.
    ASSERT_EQ(GetFrame(d.get(), nullptr, s.width, s.height), vp6::Vp6Result::Ok);
    ASSERT_EQ(OutputMd5(d.get()), reference[i]) << "frame " << i;
  }
}

// Four files at four levels make 16 cases.
std::vector<SampleLevel> AllSampleLevels() {
  std::vector<SampleLevel> cases;
  for (const char* f :
       {"tiny-304x48.flv", "laugh-352x288-10fps-mp3.flv", "meta360-coded368.flv", "train-640x480-mono-mp3.flv"}) {
    for (int level = 1; level <= 4; ++level) cases.push_back({f, level});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePostProc, ::testing::ValuesIn(AllSampleLevels()), [](const auto& info) {
  std::string name = info.param.file;
  // GoogleTest allows only letters, digits and underscores here, so the name is cut at the first
  // hyphen, as in tiny_pp1. The part before the hyphen therefore has to be unique among the files.
  name = name.substr(0, name.find('-'));
  return name + "_pp" + std::to_string(info.param.level);
});

}  // namespace
}  // namespace vp6
