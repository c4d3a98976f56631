// The real sample files cut short at their tag boundaries and a byte either side, through the built
// plug-in: the info counts the complete tags only, the frames and the audio up to the cut are delivered.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "flvwriter/flv_writer.h"
#include "sample_files.h"
#include "tools/testhost/test_host.h"

namespace {

using flvwriter::Bytes;

struct CutSample {
  const char* file;
  size_t tagStep;       // every tagStep-th tag boundary is cut at (1: all)
  size_t deliverEvery;  // every deliverEvery-th cut also delivers every frame and the audio
};

// The coded frames of a file's complete tags as the importer indexes them: video tags with a picture,
// from the first key frame on.
size_t CodedFrames(const Bytes& bytes) {
  size_t frames = 0;
  bool keySeen = false;
  for (const auto& tag : flvwriter::ReadTags(bytes)) {
    if (tag.type != flvwriter::kVideoTag || tag.data.empty() || (tag.data[0] >> 4) == 5) continue;
    keySeen = keySeen || (tag.data[0] >> 4) == 1;
    frames += keySeen ? 1 : 0;
  }
  return frames;
}

class CutSamples : public testing::TestWithParam<CutSample> {};

TEST_P(CutSamples, ImportTheCompleteTags) {
  const CutSample& c = GetParam();
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + c.file;
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  const Bytes whole = flvwriter::ReadFileBytes(path);
  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();

  // The cut points: behind each tag's data (the boundary) and a byte either side.
  std::vector<size_t> cuts;
  const auto tags = flvwriter::ReadTags(whole);
  for (size_t t = 0; t < tags.size(); t += c.tagStep) {
    const size_t end = tags[t].dataOffset + tags[t].data.size();
    for (const size_t at : {end - 1, end, end + 1}) cuts.push_back(at);
  }
  const std::string cutPath =
      (std::filesystem::temp_directory_path() / ("flv_cut_" + std::to_string(::getpid()) + ".flv")).string();
  for (size_t k = 0; k < cuts.size(); ++k) {
    const size_t cut = std::min(cuts[k], whole.size());
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_TRUE(flvwriter::WriteBytes(cutPath, part));
    const size_t frames = CodedFrames(part);
    testhost::Clip clip(host);
    ASSERT_EQ(clip.Open(cutPath), 0) << cut;
    testhost::FileInfo info;
    const std::int32_t result = clip.GetFileInfo(&info);
    if (frames == 0) {
      EXPECT_TRUE(result == 0 || result == 6) << cut << ": " << result;  // no picture yet: audio, or nothing
      continue;
    }
    ASSERT_EQ(result, 0) << cut;
    ASSERT_TRUE(info.hasVideo) << cut;
    EXPECT_EQ(info.videoDuration / info.rateSampleSize, frames) << cut;
    if (k % c.deliverEvery != 0) continue;
    const double fps = static_cast<double>(info.rateScale) / info.rateSampleSize;
    for (size_t f = 0; f < frames; ++f) {
      testhost::Picture picture;
      const auto ticks = static_cast<std::int64_t>(static_cast<double>(f) * host.TickRate() / fps);
      ASSERT_EQ(clip.ReadVideoFrame(ticks, &picture), 0) << cut << " frame " << f;
    }
    if (info.hasAudio) {
      for (std::uint64_t at = 0; at < info.audioDuration; at += 8192) {
        std::vector<std::vector<float>> samples;
        ASSERT_EQ(clip.ReadAudio(static_cast<std::int64_t>(at), 8192, info.audioChannels, &samples), 0) << cut;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove(cutPath, ignored);
}

// Every boundary of the small files, every 5th of the laugh and every 25th of the train (the test below cuts
// the train at 1,000,000 bytes).
INSTANTIATE_TEST_SUITE_P(
    Samples, CutSamples,
    testing::Values(CutSample{"digits-608x400-5frames-mp3.flv", 1, 10}, CutSample{"tiny-304x48.flv", 1, 5},
                    CutSample{"meta360-coded368.flv", 1, 5}, CutSample{"no-size-metadata.flv", 1, 5},
                    CutSample{"truncated-keyframe-stub.flv", 1, 1}, CutSample{"odd-416x304-cuepoints.flv", 1, 40},
                    CutSample{"laugh-352x288-10fps-mp3.flv", 5, 20}, CutSample{"train-640x480-mono-mp3.flv", 25, 40}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('-'));
    });

// The download cut at 1,000,000 bytes (inside a video tag): every complete frame and the audio of every
// complete audio tag.
TEST(CutSamples, TheTrainCutAtOneMillionBytes) {
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/train-640x480-mono-mp3.flv";
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  Bytes part = flvwriter::ReadFileBytes(path);
  part.resize(1000000);
  const std::string cutPath =
      (std::filesystem::temp_directory_path() / ("flv_cut1m_" + std::to_string(::getpid()) + ".flv")).string();
  ASSERT_TRUE(flvwriter::WriteBytes(cutPath, part));
  size_t audioTags = 0;
  for (const auto& tag : flvwriter::ReadTags(part)) audioTags += tag.type == flvwriter::kAudioTag ? 1 : 0;
  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(cutPath), 0);
  testhost::FileInfo info;
  ASSERT_EQ(clip.GetFileInfo(&info), 0);
  EXPECT_EQ(CodedFrames(part), 483u);
  EXPECT_EQ(info.videoDuration / info.rateSampleSize, 483u);
  EXPECT_EQ(info.rateScale, 30u);
  ASSERT_TRUE(info.hasAudio);
  EXPECT_EQ(audioTags, 618u);
  // One MP3 frame of 1152 samples per tag; the length, taken from the audio timestamps, reaches to the
  // last tag's start.
  EXPECT_GE(info.audioDuration, (audioTags - 2) * 1152u);
  for (int f = 0; f < 483; ++f) {
    testhost::Picture picture;
    ASSERT_EQ(clip.ReadVideoFrame(static_cast<std::int64_t>(f) * host.TickRate() / 30, &picture), 0) << f;
  }
  clip.Dispose();  // the file is closed before it is removed (Windows refuses to remove an open file)
  std::error_code ignored;
  std::filesystem::remove(cutPath, ignored);
}

}  // namespace
