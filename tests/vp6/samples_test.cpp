// Real files: every frame of every sample decodes, and its MD5 matches the
// independent reference (post-processing off).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame_output.h"
#include "sample_files.h"
#include "stream_input.h"
#include "test_decoder.h"
#include "vp6/dsp_table.h"

namespace {

using namespace vp6;

struct ReferenceLine {
  std::string kind;
  std::string md5;
};

// Each line holds an index, the frame kind and the MD5. The index is parsed but dropped, so a
// frame is found by its place in the vector. Lines that do not parse are left out, and a file that
// cannot be opened gives an empty vector.
std::vector<ReferenceLine> ReadReference(const std::filesystem::path& path) {
  std::vector<ReferenceLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long index;
    ReferenceLine r;
    if (fields >> index >> r.kind >> r.md5) lines.push_back(r);
  }
  return lines;
}

class SampleFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFiles, EveryFrameDecodesAndMatchesTheReferenceMd5) {
  const std::filesystem::path dir(FLVIMPORT_SAMPLES_DIR);
  const std::filesystem::path file = dir / GetParam();
  const std::filesystem::path md5 = dir / "md5" / (GetParam() + ".pp0.md5");
  if (!std::filesystem::exists(file) || !std::filesystem::exists(md5)) SAMPLE_ABSENT() << "samples folder absent";
  vp6dec::StreamInput input;
  std::string error;
  ASSERT_TRUE(vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) << error;
  const std::vector<ReferenceLine> reference = ReadReference(md5);
  // The loop below indexes reference by payload number, so the counts must agree before it starts.
  ASSERT_EQ(input.payloads.size(), reference.size());

  // One decoder takes the whole stream in order, because inter frames build on the frames decoded
  // before them.
  vp6test::DecoderPtr d(CreateDecoder());
  SetFixedPostProcLevel(d.get(), 0);  // the reference is without post-processing
  int mismatches = 0;
  for (std::size_t i = 0; i < input.payloads.size(); ++i) {
    const vp6dec::PayloadSpan& span = input.payloads[i];
    ASSERT_EQ(DecodePayload(d.get(), input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length)),
              vp6::Vp6Result::Ok)
        << "payload " << i << " rejected";
    const Vp6DecoderState& s = *DecoderState(d.get());
    ASSERT_EQ(GetFrame(d.get(), nullptr, s.width, s.height), vp6::Vp6Result::Ok);
    const std::string got = vp6dec::FrameMd5(LastOutputPlanes(d.get()));
    EXPECT_EQ(s.isInterFrame ? "inter" : "key", reference[i].kind) << "frame " << i;
    // The counter goes up for each wrong MD5, but just the first three are reported one by one;
    // the total comes out after the loop.
    if (got != reference[i].md5 && mismatches++ < 3) ADD_FAILURE() << "frame " << i << " MD5 differs";
  }
  EXPECT_EQ(mismatches, 0) << GetParam();
}

// Loads a sample's picture payloads; false when the folder is absent.
bool LoadSample(const std::string& name, vp6dec::StreamInput& input) {
  const std::filesystem::path file = std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / name;
  std::string error;
  return std::filesystem::exists(file) &&
         vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error);
}

// Hands back the result instead of checking it, since a gtest ASSERT needs a function that returns
// void. The span is an offset and length into input.bytes.
vp6::Vp6Result DecodeSpan(Vp6Decoder* d, const vp6dec::StreamInput& input, std::size_t i) {
  const vp6dec::PayloadSpan& span = input.payloads[i];
  return DecodePayload(d, input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length));
}

// Goes row by row over the visible width, so the two frames may have different strides and
// different bytes beyond the width. The size is taken from a, and b must be at least as large.
bool SameLuma(const YuvFrame& a, const YuvFrame& b) {
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.lumaPlane + y * a.lumaStride, b.lumaPlane + y * b.lumaStride,
                    static_cast<std::size_t>(a.width)) != 0)
      return false;
  return true;
}

TEST(SampleStreams, LumaOnlyDecoderGivesTheSameLumaWithoutTouchingChroma) {
  vp6dec::StreamInput input;
  if (!LoadSample("odd-416x304-cuepoints.flv", input)) SAMPLE_ABSENT() << "samples folder absent";
  vp6test::DecoderPtr full(CreateDecoder());
  vp6test::DecoderPtr alpha(CreateDecoder());
  // Declared after alpha, so it is destroyed first and the link does not outlive the decoder it
  // points to.
  vp6test::DecoderPtr picture(CreateDecoder());
  SetFixedPostProcLevel(alpha.get(), 0);  // so that the linked plane is the decoded luma itself
  LinkAlpha(picture.get(), alpha.get());  // before the first frame: luma-only frames
  for (std::size_t i = 0; i < input.payloads.size(); ++i) {
    ASSERT_EQ(DecodeSpan(full.get(), input, i), vp6::Vp6Result::Ok);
    ASSERT_EQ(DecodeSpan(alpha.get(), input, i), vp6::Vp6Result::Ok);
    const YuvFrame& a = *DecoderState(alpha.get())->outputFrame;
    ASSERT_EQ(a.uPlane, nullptr);
    ASSERT_TRUE(SameLuma(*DecoderState(full.get())->outputFrame, a)) << "frame " << i;
    ASSERT_EQ(GetFrame(alpha.get(), nullptr, a.width, a.height), vp6::Vp6Result::Ok);
    // The link is made again for each frame, after GetFrame, so that it refers to the current
    // output. The pointer comparison then shows that the plane is shared and not copied.
    LinkAlpha(picture.get(), alpha.get());
    EXPECT_EQ(picture->planes[AlphaPlane], a.lumaPlane);
  }
}

TEST(SampleStreams, GoldenKeepsTheKeyFrameUntilARefresh) {
  vp6dec::StreamInput input;
  if (!LoadSample("laugh-352x288-10fps-mp3.flv", input)) SAMPLE_ABSENT() << "samples folder absent";
  vp6test::DecoderPtr d(CreateDecoder());
  const Vp6DecoderState& s = *DecoderState(d.get());
  ASSERT_EQ(DecodeSpan(d.get(), input, 0), vp6::Vp6Result::Ok);
  ASSERT_EQ(s.isInterFrame, 0u);
  vp6test::DecoderPtr keyOnly(CreateDecoder());
  // This decoder stops after the key frame, so its output frame stays as the picture the golden
  // frame is compared with.
  ASSERT_EQ(DecodeSpan(keyOnly.get(), input, 0), vp6::Vp6Result::Ok);
  int checked = 0;
  for (std::size_t i = 1; i < input.payloads.size(); ++i) {
    ASSERT_EQ(DecodeSpan(d.get(), input, i), vp6::Vp6Result::Ok);
    // The flags belong to the payload just decoded. From the next key frame or refresh on, the
    // golden frame may rightly differ, so the comparison ends there.
    if (!s.isInterFrame || s.goldenRefresh) break;
    EXPECT_TRUE(SameLuma(*s.goldenFrame, *DecoderState(keyOnly.get())->outputFrame)) << "frame " << i;
    // The previous frame has to differ from the golden one; otherwise the check above would also
    // pass on a stream of identical pictures.
    EXPECT_FALSE(SameLuma(*s.previousFrame, *s.goldenFrame)) << "frame " << i;
    ++checked;
  }
  // Without a minimum, a refresh in the first inter frame would let the test pass with nothing
  // compared.
  EXPECT_GE(checked, 2);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFiles,
                         ::testing::Values("digits-608x400-5frames-mp3.flv", "laugh-352x288-10fps-mp3.flv",
                                           "meta360-coded368.flv", "no-size-metadata.flv", "odd-416x304-cuepoints.flv",
                                           "tiny-304x48.flv", "train-640x480-mono-mp3.flv",
                                           "truncated-keyframe-stub.flv"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // The test name is the part before the first dash, such as "meta360" or
                           // "no", because gtest accepts just letters, digits and underscores. A
                           // new sample needs a dash and a prefix not yet in the list, as names
                           // must be unique.
                           std::string name = info.param.substr(0, info.param.find('-'));
                           return name;
                         });

}  // namespace
