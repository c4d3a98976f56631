#include "e2e_frames_check.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // The plug-in chooses its post-processing level per frame from its own decode timing, so two runs
    // (flvhost's and this one) agree exactly unless one of them was slowed down past the time budget. Then
    // only post-processing differs, and the pictures must still be nearly the same.
    double squared = 0;
    int mismatches = 0;
    for (int y = 0; y < png->height; ++y)
      for (int x = 0; x < png->width; ++x) {
        const std::uint8_t* bgra = picture.Pixel(x, y);
        const std::uint8_t* rgb = png->At(x, y);
        const int d[4] = {rgb[0] - bgra[2], rgb[1] - bgra[1], rgb[2] - bgra[0], alpha ? rgb[3] - bgra[3] : 0};
        bool same = true;
        for (int v : d) {
          squared += v * v;
          same = same && v == 0;
        }
        mismatches += same ? 0 : 1;
      }
    if (mismatches != 0) {
      const double mse = squared / ((alpha ? 4.0 : 3.0) * png->width * png->height);
      const double psnr = 10.0 * std::log10(255.0 * 255.0 / mse);
      EXPECT_GT(psnr, 32.0) << "frame " << index << ": " << mismatches << " pixels differ";
      std::printf("note: frame %lld differs from the host's picture in %d pixels (PSNR %.1f dB): another "
                  "post-processing level was chosen\n",
                  static_cast<long long>(index), mismatches, psnr);
    }
  }
}

}  // namespace flvhost_e2e
