// flvhost on small demo clips made by the project's own writers: the pictures it writes are the ones the host
// receives, and they are the source pictures (within coding loss); info, contact sheet and bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "demo_clip.h"
#include "e2e_frames_check.h"
#include "e2e_support.h"
#include "png_io.h"
#include "tools/testhost/test_host.h"

namespace flvhost_e2e {
namespace {

demogen::DemoOptions SmallClip() {
  demogen::DemoOptions o;
  o.width = 192;
  o.height = 128;
  o.frames = 50;
  o.keyInterval = 40;
  return o;
}

demogen::DemoOptions SmallAlphaClip() {
  demogen::DemoOptions o = demogen::AlphaClipOptions();
  o.width = 96;
  o.height = 64;
  o.frames = 12;
  o.keyInterval = 6;
  return o;
}

std::string WriteClip(const std::string& folder, const char* name, const demogen::DemoOptions& options) {
  const std::string path = folder + "/" + name;
  EXPECT_TRUE(WriteFile(path, demogen::MakeDemoClip(options)));
  return path;
}

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// PSNR in dB between a PNG and the source picture converted from video-range BT.601 YUV to RGB.
double PsnrAgainstSource(const flvhost::Image& png, const vp6writer::Picture& source) {
  double squared = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const double l = 1.164 * (source.Y(x, y) - 16);
      const std::size_t c = static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(source.chromaWidth()) +
                            static_cast<std::size_t>(x / 2);
      const double u = source.u[c] - 128.0, v = source.v[c] - 128.0;
      const std::uint8_t rgb[3] = {Clamp(l + 1.596 * v), Clamp(l - 0.813 * v - 0.391 * u), Clamp(l + 2.018 * u)};
      for (int ch = 0; ch < 3; ++ch) {
        const double d = static_cast<double>(png.At(x, y)[ch]) - rgb[ch];
        squared += d * d;
      }
    }
  const double mse = squared / (3.0 * png.width * png.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(FlvhostDemo, InfoJsonOfBothClips) {
  const std::string folder = TestFolder();
  const std::string clip = WriteClip(folder, "demo.flv", SmallClip());
  const std::string alpha = WriteClip(folder, "alpha.flv", SmallAlphaClip());
  const RunResult run = RunFlvhost({"info", "--json", clip, alpha});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["codec_name"], "vp6");
  EXPECT_EQ(j[0]["width"], 192);
  EXPECT_EQ(j[0]["height"], 128);
  EXPECT_EQ(j[0]["r_frame_rate"], "25/1");
  EXPECT_EQ(j[0]["frame_rate"], 25.0);
  EXPECT_EQ(j[0]["nb_frames"], 50);
  EXPECT_DOUBLE_EQ(j[0]["duration"].get<double>(), 2.0);
  EXPECT_EQ(j[0]["has_audio"], true);
  EXPECT_EQ(j[0]["channels"], 2);
  EXPECT_EQ(j[0]["sample_rate"], 44100);
  EXPECT_EQ(j[0]["nb_samples"], 88200);
  EXPECT_EQ(j[1]["codec_name"], "vp6_alpha");
  EXPECT_EQ(j[1]["alpha"], true);
  EXPECT_EQ(j[1]["nb_frames"], 12);
  EXPECT_EQ(j[1]["has_audio"], false);
}

TEST(FlvhostDemo, FramesAreTheHostPicturesAndTheSourcePictures) {
  const std::string folder = TestFolder();
  const demogen::DemoOptions options = SmallClip();
  const std::string clip = WriteClip(folder, "demo.flv", options);
  // Key frame, last before the cut, first of the second scene, first back (golden), next key frame, last.
  const std::vector<std::int64_t> indices = {0, 23, 24, 36, 40, 49};
  ExpectFramesMatchHost(clip, indices, folder + "/frames");
  for (const std::int64_t index : indices) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/frame_%06lld.png", static_cast<long long>(index));
    std::string error;
    const auto png = flvhost::ReadPng(folder + name, &error);
    ASSERT_TRUE(png.has_value()) << error;
    const auto source = demogen::SourcePicture(options, static_cast<int>(index));
    EXPECT_GT(PsnrAgainstSource(*png, source), 28.0) << "frame " << index;
    // A neighbouring scene's picture must not match as well: the right frame was delivered.
    const int other = index == 23 ? 24 : index == 24 ? 23 : -1;
    if (other >= 0) {
      EXPECT_LT(PsnrAgainstSource(*png, demogen::SourcePicture(options, other)), 20.0) << index;
    }
  }
}

TEST(FlvhostDemo, AtTimePicksTheNearestFrame) {
  const std::string folder = TestFolder();
  const demogen::DemoOptions options = SmallClip();
  const std::string clip = WriteClip(folder, "demo.flv", options);
  // 0.97 s lies nearest to frame 24 (0.96 s); 1:00.0 lies beyond the clip.
  const RunResult run = RunFlvhost({"frames", clip, "--at", "0.97", "--out", folder + "/at"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const auto png = flvhost::ReadPng(folder + "/at/frame_000024.png", &error);
  ASSERT_TRUE(png.has_value()) << error;
  EXPECT_GT(PsnrAgainstSource(*png, demogen::SourcePicture(options, 24)), 28.0);
  const RunResult beyond = RunFlvhost({"frames", clip, "--at", "1:00", "--out", folder + "/at"});
  EXPECT_EQ(beyond.exitCode, 1);
  EXPECT_NE(beyond.err.find("lies beyond the video's end"), std::string::npos) << beyond.err;
}

TEST(FlvhostDemo, AllFramesAreWritten) {
  const std::string folder = TestFolder();
  const std::string clip = WriteClip(folder, "alpha.flv", SmallAlphaClip());
  const RunResult run = RunFlvhost({"frames", clip, "--all", "--out", folder + "/all"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "12 frames written to " + folder + "/all\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/all"))
    files += entry.path().extension() == ".png" ? 1 : 0;
  EXPECT_EQ(files, 12);
}

TEST(FlvhostDemo, AlphaFramesAreRgbaWithTheSourceAlpha) {
  const std::string folder = TestFolder();
  const demogen::DemoOptions options = SmallAlphaClip();
  const std::string clip = WriteClip(folder, "alpha.flv", options);
  ExpectFramesMatchHost(clip, {0, 5, 6, 11}, folder + "/frames");
  std::string error;
  const auto png = flvhost::ReadPng(folder + "/frames/frame_000005.png", &error);
  ASSERT_TRUE(png.has_value()) << error;
  ASSERT_EQ(png->channels, 4);
  const auto alpha = demogen::SourceAlpha(options, 5);
  double difference = 0;
  int transparent = 0, opaque = 0;
  for (int y = 0; y < png->height; ++y)
    for (int x = 0; x < png->width; ++x) {
      const int a = png->At(x, y)[3];
      difference += std::abs(a - alpha.Y(x, y));
      transparent += a < 16 ? 1 : 0;
      opaque += a > 240 ? 1 : 0;
    }
  EXPECT_LT(difference / (png->width * png->height), 6.0);
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);
}

TEST(FlvhostDemo, ContactSheetShowsEvenlySpacedLabelledThumbnails) {
  const std::string folder = TestFolder();
  const std::string clip = WriteClip(folder, "demo.flv", SmallClip());
  const std::string out = folder + "/sheet.png";
  const RunResult run =
      RunFlvhost({"contact-sheet", clip, "--out", out, "--count", "5", "--columns", "5", "--width", "96"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const auto sheet = flvhost::ReadPng(out, &error);
  ASSERT_TRUE(sheet.has_value()) << error;
  // Five 96-pixel columns with 8-pixel margins; one row of 64-pixel thumbnails with a 13-pixel label band.
  EXPECT_EQ(sheet->width, 8 + 5 * (96 + 8));
  EXPECT_EQ(sheet->height, 8 + 64 + 13 + 8);
  // The label band under the thumbnails holds light text pixels.
  int light = 0;
  for (int y = 8 + 64; y < 8 + 64 + 13; ++y)
    for (int x = 0; x < sheet->width; ++x) light += sheet->At(x, y)[0] > 200 ? 1 : 0;
  EXPECT_GT(light, 5 * 20);
}

TEST(FlvhostDemo, ContactSheetComposesPremultipliedAlpha) {
  // One thumbnail of the alpha clip at its own size: each sheet pixel is the delivered premultiplied colour
  // plus the checkerboard showing through (1 - alpha), not the colour multiplied by alpha once more.
  const std::string folder = TestFolder();
  const demogen::DemoOptions options = SmallAlphaClip();
  const std::string clip = WriteClip(folder, "alpha.flv", options);
  const std::string out = folder + "/sheet.png";
  const RunResult run =
      RunFlvhost({"contact-sheet", clip, "--out", out, "--count", "1", "--width", std::to_string(options.width)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const auto sheet = flvhost::ReadPng(out, &error);
  ASSERT_TRUE(sheet.has_value()) << error;
  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip file(host);
  ASSERT_EQ(file.Open(clip), 0);
  testhost::FileInfo info;
  ASSERT_EQ(file.GetFileInfo(&info), 0);
  testhost::Picture picture;
  ASSERT_EQ(file.ReadVideoFrame(0, &picture), 0);
  // Both ways of composing, over the translucent pixels (the two runs may post-process differently, so
  // the comparison is of means).
  double toRight = 0, toWrong = 0;
  int translucent = 0;
  constexpr int kMargin = 8;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.Pixel(x, y);
      const int a = p[3], g = p[1];
      if (a < 32 || a > 223 || g < 32) continue;
      const int back = ((x / 8 + y / 8) & 1) != 0 ? 150 : 100;
      const double right = g + back * (255 - a) / 255.0;
      const double wrong = g * a / 255.0 + back * (255 - a) / 255.0;
      const int got = sheet->At(kMargin + x, kMargin + y)[1];
      toRight += std::abs(got - right);
      toWrong += std::abs(got - wrong);
      ++translucent;
    }
  ASSERT_GT(translucent, 20);
  EXPECT_LT(toRight / translucent, 3.0);
  EXPECT_GT(toWrong / translucent, toRight / translucent + 5.0);
}

TEST(FlvhostDemo, BenchReportsSequentialRandomBackwardAndRepeatedRuns) {
  const std::string folder = TestFolder();
  const std::string clip = WriteClip(folder, "demo.flv", SmallClip());
  const RunResult run = RunFlvhost({"bench", clip, "--random", "10", "--backward", "20", "--repeats", "4", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["nb_frames"], 50);
  EXPECT_EQ(j["sequential"]["frames"], 50);
  EXPECT_EQ(j["random"]["frames"], 10);
  EXPECT_EQ(j["random_after_playback"]["frames"], 10);
  EXPECT_EQ(j["backward"]["frames"], 20);
  EXPECT_EQ(j["repeated"]["frames"], 4);
  EXPECT_GT(j["sequential"]["fps"].get<double>(), 0);
  EXPECT_LE(j["sequential"]["ms_per_frame_median"].get<double>(), j["sequential"]["ms_per_frame_p95"].get<double>());
  EXPECT_TRUE(j["postprocessing_levels"].is_null());
  EXPECT_NE(j["postprocessing_note"].get<std::string>().find("not reported"), std::string::npos);
  const RunResult text = RunFlvhost({"bench", clip, "--frames", "5", "--random", "0"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("sequential"), std::string::npos);
  EXPECT_EQ(text.out.find("post-processing"), std::string::npos) << text.out;  // nothing to report
  EXPECT_EQ(text.err, "");  // no progress bar when stderr is not a terminal
  EXPECT_NE(text.out.find("backward"), std::string::npos);
  EXPECT_NE(text.out.find("repeated"), std::string::npos);
}

TEST(FlvhostDemo, BenchShowsProgressOnATerminal) {
  if (!kHaveTerminalRuns) GTEST_SKIP() << "no pseudo-terminals here";
  const std::string folder = TestFolder();
  const std::string clip = WriteClip(folder, "demo.flv", SmallClip());
  const RunResult run = RunFlvhostOnTerminal({"bench", clip, "--random", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Both runs draw their bar in place and end it with a full count.
  EXPECT_NE(run.err.find("sequential ["), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("50/50"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("random ["), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("10/10"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find('\r'), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("sequential"), std::string::npos) << run.out;
}

// A clip whose video timestamps leave a gap of ten frame times after frame 9: frame N's time is no longer N
// frames of the reported rate.
std::string WriteClipWithAGap(const std::string& folder) {
  const auto tags = flvwriter::ReadTags(demogen::MakeDemoClip(SmallClip()));
  flvwriter::FlvWriter writer;
  int frame = 0;
  for (const auto& tag : tags) {
    if (tag.type != flvwriter::kVideoTag) continue;  // the video alone
    writer.Video(static_cast<std::uint32_t>(frame * 40 + (frame >= 10 ? 400 : 0)), tag.data);
    ++frame;
  }
  const std::string path = folder + "/gap.flv";
  EXPECT_TRUE(WriteFile(path, writer.bytes()));
  return path;
}

TEST(FlvhostDemo, FramesAreNamedAfterTheCodedFrameDelivered) {
  const std::string folder = TestFolder();
  const std::string clip = WriteClipWithAGap(folder);
  // --all: every coded frame once, file N holding coded frame N.
  const RunResult all = RunFlvhost({"frames", clip, "--all", "--out", folder + "/all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "50 frames written to " + folder + "/all\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/all"))
    files += entry.path().extension() == ".png" ? 1 : 0;
  EXPECT_EQ(files, 50);
  ExpectPngsAreCodedFrames(clip, {0, 9, 10, 11, 30, 49}, folder + "/all");

  // --index N is the N-th coded frame; --at names the file after the frame nearest the time: 0.6 s lies in
  // the gap, nearer frame 10 (0.8 s) than frame 9 (0.36 s); 0.79 s is frame 10 again and is written once.
  const RunResult picked =
      RunFlvhost({"frames", clip, "--index", "30", "--at", "0.6", "--at", "0.79", "--out", folder + "/picked"});
  ASSERT_EQ(picked.exitCode, 0) << picked.err;
  EXPECT_EQ(picked.out, "2 frames written to " + folder + "/picked\n");
  EXPECT_EQ(picked.err, "flvhost: note: --at 0.79 is frame 10 again; its picture is written once\n");
  ExpectPngsAreCodedFrames(clip, {10, 30}, folder + "/picked");
}

TEST(FlvhostDemo, FramesOfAClipWithGarbageInsideItsTagChain) {
  // A run of zeros and a few stray bytes before the 20th video tag: the plug-in steps over them, and
  // flvhost counts and names the frames as the plug-in indexes them.
  const std::string folder = TestFolder();
  const std::string clean = WriteClipWithAGap(folder);
  flvwriter::Bytes bytes = flvwriter::ReadFileBytes(clean);
  const auto tags = flvwriter::ReadTags(bytes);
  const auto at = static_cast<std::ptrdiff_t>(tags[20].dataOffset - 11 - 4);
  flvwriter::Bytes garbage(5000, 0);
  garbage.insert(garbage.end(), {0x42, 0x13, 0x07});
  bytes.insert(bytes.begin() + at, garbage.begin(), garbage.end());
  const std::string path = folder + "/garbage.flv";
  ASSERT_TRUE(WriteFile(path, bytes));
  const RunResult all = RunFlvhost({"frames", path, "--all", "--out", folder + "/all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "50 frames written to " + folder + "/all\n");
  ExpectPngsAreCodedFrames(clean, {19, 20, 30, 49}, folder + "/all");  // the same pictures as without the garbage
}

// A VP6 clip cut inside a video tag's data: every complete frame is there, each the decoder's picture.
TEST(FlvhostDemo, TruncatedVideoClipImportsItsCompleteFrames) {
  const std::string folder = TestFolder();
  const auto full = demogen::MakeDemoClip(SmallClip());
  auto bytes = full;
  bytes.resize(bytes.size() / 2 + 7);
  const std::string path = folder + "/cut.flv";
  ASSERT_TRUE(WriteFile(path, bytes));
  // The complete video tags before the cut.
  std::int64_t complete = 0;
  for (const auto& tag : flvwriter::ReadTags(bytes)) complete += tag.type == flvwriter::kVideoTag ? 1 : 0;
  ASSERT_GT(complete, 1);
  const RunResult run = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["nb_frames"], complete);
  const RunResult frames = RunFlvhost({"frames", path, "--all", "--out", folder + "/all"});
  ASSERT_EQ(frames.exitCode, 0) << frames.err;
  EXPECT_EQ(frames.out, std::to_string(complete) + " frames written to " + folder + "/all\n");
  ExpectPngsAreCodedFrames(path, {0, complete / 2, complete - 1}, folder + "/all");
}

}  // namespace
}  // namespace flvhost_e2e
