// The adapter against libx264's own reconstruction: pictures in presentation order with their
// times, pictures without B-slices equal to the encoder's, B-pictures close to them.
#include <gtest/gtest.h>

#include <filesystem>

#include "decode_support.h"
#include "h264fixture/h264_fixture.h"

namespace {

using h264fixture::Options;
using h264fixture::Segment;
using h264test::DecodeAll;
using h264test::Psnr;

struct StreamCase {
  const char* name;
  Options options;
};

Options Make(const char* profile, bool cabac, int bframes, int pyramid, int refs, int weightP, bool weightB,
             std::vector<Segment> segments) {
  Options o;
  o.profile = profile;
  o.cabac = cabac;
  o.bframes = bframes;
  o.bPyramid = pyramid;
  o.refs = refs;
  o.weightP = weightP;
  o.weightB = weightB;
  o.segments = std::move(segments);
  o.keyint = 12;
  o.workFolder = std::filesystem::temp_directory_path().string();
  return o;
}

class EncoderStreams : public ::testing::TestWithParam<StreamCase> {};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// libopenh264 does not reproduce libx264's B-pictures exactly (a limit of the library, also with
// every decoder setting it has: error concealment, stream type, threads); on these small pictures
// they come within 33..46 dB. A P-picture that predicts from a reference B-picture inherits some of
// that difference, so only pictures with no reference B-picture before them since the IDR picture
// must be exact.
constexpr double kBPictureMinPsnr = 30.0;

// Checks the decoded pictures against the encoder's, in presentation order.
void ExpectEncoderPictures(const std::vector<h264test::OutPicture>& got,
                           const std::vector<h264fixture::ReconPicture>& want) {
  ASSERT_EQ(got.size(), want.size());
  bool referenceBSeen = false;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i) + " (" + want[i].type + ")");
    ASSERT_EQ(got[i].timeMs, want[i].timeMs);
    ASSERT_EQ(got[i].width, want[i].width);
    ASSERT_EQ(got[i].height, want[i].height);
    EXPECT_EQ(got[i].key, want[i].type == 'I');
    if (want[i].type == 'I') referenceBSeen = false;
    const bool bPicture = want[i].type == 'B' || want[i].type == 'b';
    if (!bPicture && !referenceBSeen) {
      EXPECT_TRUE(got[i].yuv == want[i].yuv) << "PSNR " << Psnr(got[i].yuv, want[i].yuv);
      continue;
    }
    if (want[i].type == 'B') referenceBSeen = true;
    // Close to its own picture, and closer to it than to its neighbours (the order is right).
    const double own = Psnr(got[i].yuv, want[i].yuv);
    EXPECT_GT(own, kBPictureMinPsnr);
    if (i > 0 && want[i - 1].width == want[i].width) {
      EXPECT_GT(own, Psnr(got[i].yuv, want[i - 1].yuv));
    }
    if (i + 1 < want.size() && want[i + 1].width == want[i].width) {
      EXPECT_GT(own, Psnr(got[i].yuv, want[i + 1].yuv));
    }
  }
}

TEST_P(EncoderStreams, SequentialDecodeGivesTheEncodersPicturesInPresentationOrder) {
  h264fixture::Fixture fixture;
  ASSERT_EQ(h264fixture::MakeFixture(GetParam().options, &fixture), "");
  const auto result = DecodeAll(h264test::VideoTagsOf(fixture.file));
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
  ExpectEncoderPictures(result.pictures, fixture.pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Features, EncoderStreams,
    ::testing::Values(StreamCase{"BaselineCavlc", Make("baseline", false, 0, 0, 1, 0, false, {{96, 64, 30}})},
                      StreamCase{"MainCabacBPictures", Make("main", true, 2, 0, 2, 0, false, {{96, 64, 30}})},
                      StreamCase{"HighPyramidWeighted", Make("high", true, 3, 2, 4, 2, true, {{112, 80, 40}})},
                      StreamCase{"HighCavlcStrictPyramid", Make("high", false, 3, 1, 3, 1, false, {{80, 48, 30}})},
                      StreamCase{"TemporalDirectInBandSets", [] {
                                   Options o = Make("main", true, 2, 0, 2, 0, false, {{64, 48, 30}});
                                   o.temporalDirect = true;
                                   o.inBandHeaders = true;
                                   return o;
                                 }()},
                      StreamCase{"TwoByteLengthsSlices", [] {
                                   Options o = Make("high", true, 1, 0, 1, 0, false, {{96, 96, 20}});
                                   o.lengthSize = 2;
                                   o.slices = 3;
                                   return o;
                                 }()},
                      StreamCase{"OneByteLengths", [] {
                                   Options o = Make("baseline", false, 0, 0, 1, 0, false, {{32, 32, 10}});
                                   o.lengthSize = 1;
                                   o.crf = 35;
                                   return o;
                                 }()},
                      StreamCase{"CroppedOddSize", Make("high", true, 2, 0, 2, 2, false, {{100, 58, 24}})},
                      StreamCase{"SizeChangeMidStream",
                                 Make("main", true, 2, 0, 2, 0, false, {{96, 64, 20}, {64, 48, 20}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
