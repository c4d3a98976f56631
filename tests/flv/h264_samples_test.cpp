// The real H.264 files nobody here wrote (../shared/samples; skipped when absent) through the
// importer: their stream information, every frame in playback order, and random requests that
// give the very pictures playback gave.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"
#include "sample_files.h"

namespace {

using flvtest::ReaderHarness;
using host::HostResult;

struct SampleCase {
  const char* file;
  std::uint32_t width, height;
  std::uint32_t frames;  // pictures from the first IDR picture on
  std::uint32_t aspectNumerator, aspectDenominator;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class H264Samples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(H264Samples, ImportWithEveryFrame) {
  const SampleCase& c = GetParam();
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + c.file;
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  ReaderHarness h;
  ASSERT_EQ(h.Open(flvwriter::ReadFileBytes(path)), HostResult::Success);
  ASSERT_EQ(h.Info(), HostResult::Success);
  EXPECT_EQ(h.info.hasVideo, 1);
  EXPECT_EQ(h.info.width, c.width);
  EXPECT_EQ(h.info.height, c.height);
  EXPECT_EQ(h.info.aspectNumerator, c.aspectNumerator);
  EXPECT_EQ(h.info.aspectDenominator, c.aspectDenominator);
  ASSERT_EQ(h.reader.FrameCount(), c.frames);
  // Presentation order: the frames' times never go back.
  for (std::uint32_t k = 1; k < c.frames; ++k) {
    EXPECT_GE(static_cast<std::int32_t>(h.reader.FrameEntry(k).presentation - h.reader.FrameEntry(k - 1).presentation),
              0)
        << k;
  }
  // Each frame by the time of its own picture, in order; then a random sample of them again.
  const std::uint32_t base = h.reader.FrameEntry(0).presentation;
  const auto ticksOf = [&](std::uint32_t k) {
    return static_cast<std::int64_t>(h.reader.FrameEntry(k).presentation - base) * flvtest::kTickRate / 1000;
  };
  std::vector<std::vector<std::uint8_t>> pictures(c.frames);
  for (std::uint32_t k = 0; k < c.frames; ++k) {
    ASSERT_EQ(h.Video(ticksOf(k), &pictures[k]), HostResult::Success) << k;
  }
  EXPECT_EQ(h.reader.payloadsDecoded, c.frames);  // playback decodes each tag once
  std::mt19937 rng(5);
  for (int i = 0; i < 25; ++i) {
    const std::uint32_t k = static_cast<std::uint32_t>(rng() % c.frames);
    std::vector<std::uint8_t> again;
    ASSERT_EQ(h.Video(ticksOf(k), &again), HostResult::Success) << k;
    EXPECT_TRUE(again == pictures[k]) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, H264Samples,
                         ::testing::Values(SampleCase{"h264-baseline-160x120-aac.flv", 160, 120, 446, 1, 1},
                                           SampleCase{"h264-baseline-160x120-speex.flv", 160, 120, 279, 1, 1},
                                           SampleCase{"h264-baseline-640x480-keyflags-wrong.flv", 640, 480, 251, 1, 1},
                                           SampleCase{"h264-baseline-640x480-cut-short-mp3.flv", 640, 480, 271, 1, 1},
                                           SampleCase{"h264-high-480x360-bframes-aac.flv", 480, 360, 252, 1, 1},
                                           SampleCase{"h264-high-480x360-seqheader-changes-aac16k.flv", 480, 360, 462,
                                                      1, 1},
                                           SampleCase{"h264-main-200x200-cropped-aac48k.flv", 200, 200, 399, 1, 1},
                                           SampleCase{"h264-main-240x320-slices-heaac.flv", 240, 320, 141, 1, 1}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(5, name.size() - 9);  // without "h264-" and ".flv"
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
