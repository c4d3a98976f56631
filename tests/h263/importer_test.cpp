// The plug-in on the real H.263 files: every picture from the first key frame on is delivered, and
// each delivered frame is, pixel for pixel, the decoder's picture converted to BGRA.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/cpu.h"
#include "flvwriter/flv_writer.h"
#include "h263/decoder.h"
#include "h263enc/writer/encoder.h"
#include "picture/bgra_converter.h"
#include "picture_input.h"
#include "sample_files.h"
#include "test_support.h"
#include "tools/testhost/test_host.h"

namespace {

// Top-down BGRA bytes of the top-left width x height pixels of the decoder's picture.
std::vector<std::uint8_t> Converted(const h263::DecodedPicture& p, int width, int height) {
  picture::BgraConverter converter;
  picture::BuildBgraConverter(converter, common::CpuFlags());
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  const picture::BgraTarget target{bgra.data(), 4 * width, width, height};
  EXPECT_EQ(picture::ConvertToBgra(converter, h263::PictureViewOf(p), target), picture::BgraResult::Ok);
  return bgra;
}

class H263Import : public ::testing::TestWithParam<h263test::Sample> {};

TEST_P(H263Import, EveryPictureFromTheFirstKeyFrameIsTheDecodersPicture) {
  const std::filesystem::path path = std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / GetParam().file;
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "samples folder absent";
  h263dec::PictureInput input;
  std::string error;
  ASSERT_TRUE(h263dec::LoadPictures(path.string(), input, error)) << error;
  std::size_t first = 0;
  while (first < input.pictures.size() && input.pictures[first].frameType != 1) ++first;
  ASSERT_LT(first, input.pictures.size());

  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(path.string()), 0);
  testhost::FileInfo info;
  // A file cut short (inside a tag) imports its complete tags like any other file.
  ASSERT_EQ(clip.GetFileInfo(&info), 0);
  ASSERT_TRUE(info.hasVideo);
  EXPECT_EQ(info.width, GetParam().width);
  EXPECT_EQ(info.height, GetParam().height);
  ASSERT_GT(info.rateSampleSize, 0u);
  EXPECT_EQ(info.videoDuration / info.rateSampleSize, input.pictures.size() - first);

  h263::Decoder decoder(common::CpuFlags());
  const std::uint32_t base = input.pictures[first].timestamp;
  int compared = 0;
  for (std::size_t i = first; i < input.pictures.size(); ++i) {
    const h263dec::PictureSpan& span = input.pictures[i];
    ASSERT_EQ(decoder.Decode(input.bytes.data() + span.offset, span.length), h263::DecodeError::kNone) << i;
    // A request at the tag's own time finds that tag, unless a neighbour shares the timestamp.
    const bool sharedTime = (i > first && input.pictures[i - 1].timestamp == span.timestamp) ||
                            (i + 1 < input.pictures.size() && input.pictures[i + 1].timestamp == span.timestamp);
    if (sharedTime) continue;
    const std::int64_t ticks = std::int64_t{span.timestamp - base} * host.TickRate() / 1000;
    testhost::Picture delivered;
    ASSERT_EQ(clip.ReadVideoFrame(ticks, &delivered), 0) << "picture " << i;
    ASSERT_EQ(delivered.width, static_cast<std::int32_t>(info.width));
    ASSERT_EQ(delivered.height, static_cast<std::int32_t>(info.height));
    EXPECT_TRUE(delivered.bgra == Converted(decoder.Picture(), delivered.width, delivered.height))
        << "picture " << i << " is not the decoder's";
    ++compared;
  }
  EXPECT_GT(compared, static_cast<int>(input.pictures.size() - first) / 2);
}

INSTANTIATE_TEST_SUITE_P(AllFiles, H263Import, ::testing::ValuesIn(h263test::kSamples),
                         [](const ::testing::TestParamInfo<h263test::Sample>& info) {
                           return h263test::SampleTestName(info.param.file);
                         });

}  // namespace

namespace {

// A request decodes from the key frame to the target, leaving out the disposable pictures between
// them: the payload count of the test plug-in shows it, and the picture is still the decoder's.
void ExpectRunsLeaveOutDisposablePictures(const std::string& path, const std::vector<std::size_t>& targets) {
  h263dec::PictureInput input;
  std::string error;
  ASSERT_TRUE(h263dec::LoadPictures(path, input, error)) << error;
  ASSERT_EQ(input.pictures[0].frameType, 1);

  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltSeamPluginPath())) << host.LoadError();
  h263::Decoder decoder(common::CpuFlags());
  for (const std::size_t target : targets) {
    testhost::Clip clip(host);  // a fresh instance decodes from the key frame
    ASSERT_EQ(clip.Open(path), 0);
    testhost::FileInfo info;
    ASSERT_EQ(clip.GetFileInfo(&info), 0);
    std::size_t key = 0;
    int expectedDecodes = 0;
    for (std::size_t i = 0; i <= target; ++i) {
      if (input.pictures[i].frameType == 1) {
        key = i;
        expectedDecodes = 0;
      }
      if (i == target || input.pictures[i].frameType != 3) ++expectedDecodes;
    }
    ASSERT_GT(static_cast<int>(target - key + 1), expectedDecodes) << "the run should pass disposable pictures";
    decoder.Reset();
    for (std::size_t i = key; i <= target; ++i) {
      const h263dec::PictureSpan& span = input.pictures[i];
      ASSERT_EQ(decoder.Decode(input.bytes.data() + span.offset, span.length), h263::DecodeError::kNone);
    }
    const std::int32_t before = host.PayloadDecodeCount();
    const std::int64_t ticks =
        std::int64_t{input.pictures[target].timestamp - input.pictures[0].timestamp} * host.TickRate() / 1000;
    testhost::Picture delivered;
    ASSERT_EQ(clip.ReadVideoFrame(ticks, &delivered), 0);
    EXPECT_EQ(host.PayloadDecodeCount() - before, expectedDecodes) << "target " << target;
    EXPECT_TRUE(delivered.bgra == Converted(decoder.Picture(), delivered.width, delivered.height)) << target;
  }
}

TEST(H263ImportDisposable, ARunLeavesOutTheDisposablePicturesOfARealFile) {
  const std::filesystem::path path =
      std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / "h263-128x96-disposable-nellymoser.flv";
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "samples folder absent";
  ExpectRunsLeaveOutDisposablePictures(path.string(), {6, 11, 13});
}

// The same on the writer's stream in an FLV file of codec-2 tags: key frames every 8 pictures, every
// second inter picture disposable.
TEST(H263ImportDisposable, ARunLeavesOutTheDisposablePicturesOfAWriterFile) {
  std::vector<vp6writer::Picture> scenes;
  for (int k = 0; k < 20; ++k) scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::MovingObject, 96, 64, k, 4));
  const auto pictures = h263writer::EncodeSequence(h263writer::EncoderConfig{}, scenes, 6, 8, 2);
  flvwriter::FlvWriter flv(1);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const h263writer::PictureKind kind = pictures[i].kind;
    const flvwriter::FrameType type = kind == h263writer::PictureKind::kIntra        ? flvwriter::kKeyFrame
                                      : kind == h263writer::PictureKind::kDisposable ? flvwriter::kDisposableFrame
                                                                                     : flvwriter::kInterFrame;
    flv.Video(static_cast<std::uint32_t>(40 * i), flvwriter::VideoData(type, flvwriter::kH263, pictures[i].bytes));
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("h263_import_" + std::to_string(::getpid()) + ".flv")).string();
  ASSERT_TRUE(flvwriter::WriteBytes(path, flv.bytes()));
  ExpectRunsLeaveOutDisposablePictures(path, {6, 12, 15, 19});
  std::filesystem::remove(path);
}

}  // namespace
