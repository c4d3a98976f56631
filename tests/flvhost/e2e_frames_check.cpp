#include "e2e_frames_check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_support.h"
#include "png_io.h"
#include "tools/testhost/test_host.h"

namespace flvhost_e2e {

void ExpectFramesMatchHost(const std::string& file, const std::vector<std::int64_t>& indices,
                           const std::string& folder) {
  std::vector<std::string> args = {"frames", file, "--out", folder};
  for (const std::int64_t i : indices) {
    args.push_back("--index");
    args.push_back(std::to_string(i));
  }
  const RunResult run = RunFlvhost(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress bar when stderr is not a terminal

  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(file), 0);
  testhost::FileInfo info;
  ASSERT_EQ(clip.GetFileInfo(&info), 0);
  const bool alpha = info.alphaKind == 2;
  for (const std::int64_t index : indices) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(index));
    std::string error;
    const auto png = flvhost::ReadPng(folder + name, &error);
    ASSERT_TRUE(png.has_value()) << folder + name << ": " << error;
    EXPECT_EQ(png->width, static_cast<int>(info.width));
    EXPECT_EQ(png->height, static_cast<int>(info.height));
    EXPECT_EQ(png->channels, alpha ? 4 : 3);
    // The time of frame `index`: index × sample size / scale seconds, in host ticks.
    const auto ticks = static_cast<std::int64_t>(static_cast<long double>(index) * host.TickRate() *
                                                 info.rateSampleSize / info.rateScale);
    testhost::Picture picture;
    ASSERT_EQ(clip.ReadVideoFrame(ticks, &picture), 0) << index;
    ASSERT_EQ(picture.width, png->width);
    ASSERT_EQ(picture.height, png->height);
    int mismatches = 0;
    for (int y = 0; y < png->height && mismatches < 5; ++y)
      for (int x = 0; x < png->width && mismatches < 5; ++x) {
        const std::uint8_t* bgra = picture.Pixel(x, y);
        const std::uint8_t* rgb = png->At(x, y);
        const bool same = rgb[0] == bgra[2] && rgb[1] == bgra[1] && rgb[2] == bgra[0] && (!alpha || rgb[3] == bgra[3]);
        if (!same) {
          ++mismatches;
          ADD_FAILURE() << "frame " << index << " pixel (" << x << ", " << y << ")";
        }
      }
  }
}

}  // namespace flvhost_e2e
