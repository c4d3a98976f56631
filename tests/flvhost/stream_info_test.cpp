/*
 * Checks the JSON and the readable text made from a StreamInfo, and the wording for result codes.
 * The tests start from one demo description, change the fields their case is about and look for
 * exact keys or pieces of text, so a change to the output format shows up here.
 */
#include <gtest/gtest.h>

#include "result_text.h"
#include "stream_info.h"

namespace flvhost {
namespace {

StreamInfo DemoInfo() {
  StreamInfo info;
  info.hasVideo = true;
  info.hasAudio = true;
  info.width = 640;
  info.height = 368;
  info.rateScale = 30000;
  info.rateSampleSize = 1001;
  // Durations count in units of 1/rateScale second and a frame lasts rateSampleSize units, so this
  // is 300 frames or 300300 / 30000 = 10.01 seconds. The audio length matches: 441441 / 44100 =
  // 10.01.
  info.videoDuration = 300 * 1001;
  info.channels = 2;
  info.sampleRate = 44100;
  info.audioFrames = 441441;
  return info;
}

TEST(StreamInfoJson, UsesMediaProbeKeyNames) {
  const auto j = StreamInfoJson("demo.flv", DemoInfo());
  EXPECT_EQ(j["filename"], "demo.flv");
  EXPECT_EQ(j["has_video"], true);
  EXPECT_EQ(j["codec_name"], "vp6");
  EXPECT_EQ(j["width"], 640);
  EXPECT_EQ(j["height"], 368);
  EXPECT_EQ(j["r_frame_rate"], "30000/1001");
  EXPECT_NEAR(j["frame_rate"].get<double>(), 29.97, 0.001);
  EXPECT_EQ(j["nb_frames"], 300);
  EXPECT_NEAR(j["duration"].get<double>(), 10.01, 1e-9);
  EXPECT_EQ(j["has_audio"], true);
  EXPECT_EQ(j["sample_rate"], 44100);
  EXPECT_EQ(j["channels"], 2);
  EXPECT_EQ(j["nb_samples"], 441441);
}

TEST(StreamInfoJson, RatesInLowestTermsAndSampleRatesAsIntegers) {
  struct Case {
    std::uint32_t scale, sampleSize;
    const char* text;
  };
  // The pairs cover rates that reduce to a whole number, one already in lowest terms, and
  // fractions that remain: 8596/1000 divides by 4 to 2149/250, and 12500/1000 by 500 to 25/2.
  const Case cases[] = {{2000, 1000, "2/1"},      {10000, 1000, "10/1"}, {30000, 1001, "30000/1001"},
                        {8596, 1000, "2149/250"}, {25, 1, "25/1"},       {12500, 1000, "25/2"}};
  for (const Case& c : cases) {
    StreamInfo info = DemoInfo();
    info.rateScale = c.scale;
    info.rateSampleSize = c.sampleSize;
    EXPECT_EQ(StreamInfoJson("a.flv", info)["r_frame_rate"], c.text);
    // The brackets are part of the search, so "2/1" cannot match inside a longer rate such as
    // "12/1".
    EXPECT_NE(StreamInfoText("a.flv", info).find(std::string("(") + c.text + ")"), std::string::npos) << c.text;
  }
  StreamInfo info = DemoInfo();
  info.sampleRate = 22050;
  // The equality check below would also accept 22050.0, so the type is checked separately.
  EXPECT_TRUE(StreamInfoJson("a.flv", info)["sample_rate"].is_number_integer());
  EXPECT_EQ(StreamInfoJson("a.flv", info)["sample_rate"], 22050);
}

TEST(StreamInfoText, OneOfAThingIsSingular) {
  StreamInfo info = DemoInfo();
  info.videoDuration = info.rateSampleSize;  // one frame
  info.channels = 1;
  info.audioFrames = 1;
  const std::string text = StreamInfoText("a.flv", info);
  // The commas on both sides make the match exact: neither "1 frames" nor "11 frame" would pass.
  EXPECT_NE(text.find(", 1 frame, "), std::string::npos) << text;
  EXPECT_NE(text.find("1 channel, 44100 Hz, 1 sample frame, "), std::string::npos) << text;
  EXPECT_EQ(Counted(0, "frame"), "0 frames");
  EXPECT_EQ(Counted(2, "frame"), "2 frames");
}

TEST(StreamInfoJson, AudioOnlyFileHasNoVideoKeys) {
  StreamInfo info = DemoInfo();
  info.hasVideo = false;
  const auto j = StreamInfoJson("a.flv", info);
  EXPECT_EQ(j["has_video"], false);
  // Keys without meaning are left out rather than set to zero, so a reader must ask whether they
  // exist before using them.
  EXPECT_FALSE(j.contains("width"));
  EXPECT_NEAR(j["duration"].get<double>(), 441441.0 / 44100, 1e-9);
}

TEST(StreamInfoText, NamesCodecSizeRateAndAudio) {
  StreamInfo info = DemoInfo();
  info.alpha = true;
  const std::string text = StreamInfoText("demo.flv", info);
  EXPECT_NE(text.find("demo.flv"), std::string::npos);
  EXPECT_NE(text.find("VP6 with alpha, 640x368, 29.97 fps (30000/1001), 300 frames"), std::string::npos);
  EXPECT_NE(text.find("2 channels, 44100 Hz, 441441 sample frames"), std::string::npos);
}

TEST(DescribeResult, KnownCodesHaveTheirMeaning) {
  EXPECT_NE(DescribeResult(2).find("not FLV"), std::string_view::npos);
  EXPECT_NE(DescribeResult(30).find("unsupported video codec"), std::string_view::npos);
  // A code outside the table still gets a text, so callers can print the result without checking
  // the code first.
  EXPECT_EQ(DescribeResult(12345), "unknown result");
}

}  // namespace
}  // namespace flvhost
