// flvhost on the real sample files (skipped when the folder is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e_frames_check.h"
#include "e2e_support.h"
#include "png_io.h"
#include "sample_files.h"
#include "wav_io.h"

namespace flvhost_e2e {
namespace {

// An absent folder and an absent file both give "", so callers have one case to test.
std::string Sample(const std::string& name) {
  const std::string folder = SamplesFolder();
  if (folder.empty()) return "";
  const std::string path = folder + "/" + name;
  return std::filesystem::exists(path) ? path : "";
}

// Expands to two statements and declares `var` in the enclosing scope, so it must stand directly
// in the test's body, not as the branch of an unbraced if. The last statement is left open for the
// message's end: the caller supplies the semicolon.
#define REQUIRE_SAMPLE(var, name)       \
  const std::string var = Sample(name); \
  if (var.empty()) SAMPLE_ABSENT() << "sample " << name << " is not available"

TEST(FlvhostSamples, InfoJsonOfTheMonoTrainClip) {
  REQUIRE_SAMPLE(path, "train-640x480-mono-mp3.flv");
  const RunResult run = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["codec_name"], "vp6");
  EXPECT_EQ(j["width"], 640);
  EXPECT_EQ(j["height"], 480);
  EXPECT_EQ(j["r_frame_rate"], "30/1");
  EXPECT_EQ(j["nb_frames"], 506);
  EXPECT_EQ(j["channels"], 1);
  EXPECT_EQ(j["sample_rate"], 44100);
}

TEST(FlvhostSamples, RatesAreInLowestTerms) {
  // The 2 fps digits clip: the plug-in reports 2000/1000, the tool says 2/1.
  REQUIRE_SAMPLE(path, "digits-608x400-5frames-mp3.flv");
  const RunResult run = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["r_frame_rate"], "2/1");
  // A JSON integer and a JSON float of equal value compare equal, so the number's type needs a
  // check of its own.
  EXPECT_TRUE(j["sample_rate"].is_number_integer());
  const RunResult text = RunFlvhost({"info", path});
  EXPECT_NE(text.out.find("2 fps (2/1), 5 frames"), std::string::npos) << text.out;
}

TEST(FlvhostSamples, InfoNamesTheH263Codec) {
  REQUIRE_SAMPLE(path, "h263-420x314-custom16.flv");
  const RunResult json = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["codec_name"], "h263");
  EXPECT_EQ(j["width"], 420);
  EXPECT_EQ(j["height"], 314);
  EXPECT_EQ(j["nb_frames"], 173);
  const RunResult text = RunFlvhost({"info", path});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("video: H.263, 420x314"), std::string::npos) << text.out;
}

// The sample's name carries 304x48, while the size to report is the smaller 300x35. The clip also
// has no sound, which covers has_audio being false.
TEST(FlvhostSamples, DisplaySizeIsTheSmallerOfMetadataAndCodedSize) {
  REQUIRE_SAMPLE(path, "tiny-304x48.flv");
  const RunResult run = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["width"], 300);
  EXPECT_EQ(j["height"], 35);
  EXPECT_EQ(j["has_audio"], false);
}

TEST(FlvhostSamples, MonoAudioHasTheReportedLength) {
  REQUIRE_SAMPLE(path, "laugh-352x288-10fps-mp3.flv");
  // TestFolder() is called once and its result kept in the path: a second call would delete the
  // WAV file before it is read.
  const std::string out = TestFolder() + "/laugh.wav";
  const RunResult run = RunFlvhost({"audio", path, "--out", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const RunResult info = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(info.exitCode, 0);
  std::string error;
  const auto wav = flvhost::ReadWav(out, &error);
  ASSERT_TRUE(wav.has_value()) << error;
  EXPECT_EQ(wav->channels, 1);
  // The expected length is the tool's own nb_samples rather than a constant, so the audio and info
  // commands must agree. Frames() counts one entry per sample time, whatever the number of
  // channels.
  EXPECT_EQ(wav->Frames(), nlohmann::json::parse(info.out)["nb_samples"].get<std::int64_t>());
}

TEST(FlvhostSamples, FramesAreThePicturesTheHostReceives) {
  REQUIRE_SAMPLE(path, "tiny-304x48.flv");
  // Indices count from 0, and the bench test below expects 31 frames of this clip, so 30 is its
  // last picture. Together with 0 and 1 this covers both ends and a step to the next frame.
  ExpectFramesMatchHost(path, {0, 1, 7, 30}, TestFolder());
}

TEST(FlvhostSamples, FramesOfAClipWithSeveralKeyFrames) {
  REQUIRE_SAMPLE(path, "train-640x480-mono-mp3.flv");
  // 120 and 121 are neighbours reached after a long jump, and 505 is the last of the clip's 506
  // frames.
  ExpectFramesMatchHost(path, {0, 120, 121, 505}, TestFolder());
}

TEST(FlvhostSamples, ContactSheetHasTheLaidOutSize) {
  REQUIRE_SAMPLE(path, "laugh-352x288-10fps-mp3.flv");
  const std::string out = TestFolder() + "/sheet.png";
  const RunResult run =
      RunFlvhost({"contact-sheet", path, "--out", out, "--count", "6", "--columns", "3", "--width", "120"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const auto sheet = flvhost::ReadPng(out, &error);
  ASSERT_TRUE(sheet.has_value()) << error;
  // Three 120-pixel columns with 8-pixel margins; two rows of 98-pixel thumbnails (288/352 × 120) with
  // 13-pixel label bands.
  EXPECT_EQ(sheet->width, 8 + 3 * (120 + 8));
  // After the top margin each row adds a thumbnail, its label band and a margin: 8 + 2 × 119 =
  // 246. The width follows the same pattern without a band: 8 + 3 × 128 = 392.
  EXPECT_EQ(sheet->height, 8 + 2 * (98 + 13 + 8));
  EXPECT_EQ(sheet->channels, 3);
}

TEST(FlvhostSamples, BenchReportsBothRunsAndSaysWhyTheLevelIsMissing) {
  REQUIRE_SAMPLE(path, "tiny-304x48.flv");
  const RunResult run = RunFlvhost({"bench", path, "--random", "10", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  // The sequential run covers the whole clip, while the random run does as many frames as --random
  // asks for.
  EXPECT_EQ(j["sequential"]["frames"], 31);
  EXPECT_EQ(j["random"]["frames"], 10);
  EXPECT_GT(j["sequential"]["fps"].get<double>(), 0);
  // Timings differ from run to run, so only their order is checked: a median cannot exceed the
  // 95th percentile of the same samples, though the two may be equal.
  EXPECT_LE(j["sequential"]["ms_per_frame_median"].get<double>(), j["sequential"]["ms_per_frame_p95"].get<double>());
  // An unknown level is given as null with the reason in a note beside it, so a reader of the JSON
  // can tell it from a measured value.
  EXPECT_TRUE(j["postprocessing_levels"].is_null());
  EXPECT_NE(j["postprocessing_note"].get<std::string>().find("not reported"), std::string::npos);
}

}  // namespace
}  // namespace flvhost_e2e
