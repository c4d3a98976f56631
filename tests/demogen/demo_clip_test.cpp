#include <gtest/gtest.h>

#include "demo_clip.h"

namespace demogen {
namespace {

DemoOptions Small() {
  DemoOptions o;
  o.width = 192;  // big enough that the moving objects leave most of the background in view
  o.height = 128;
  o.frames = 50;
  o.keyInterval = 40;  // key frames 0 and 40: before the cut and after the cut back
  return o;
}

TEST(DemoClip, CutBackIsCodedFromTheGoldenFrame) {
  DemoReport report;
  const auto bytes = MakeDemoClip(Small(), &report);
  const auto tags = flvwriter::ReadTags(bytes);
  int video = 0, keys = 0, audio = 0;
  for (const auto& tag : tags) {
    if (tag.type == flvwriter::kVideoTag) {
      ++video;
      keys += (tag.data[0] >> 4) == 1 ? 1 : 0;
      EXPECT_EQ(tag.data[0] & 0x0F, flvwriter::kVp6);
    }
    audio += tag.type == flvwriter::kAudioTag ? 1 : 0;
  }
  EXPECT_EQ(video, 50);
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(report.keyFrames, 2);
  EXPECT_EQ(report.firstCut, 24);
  EXPECT_EQ(report.cutBack, 36);
  EXPECT_GT(audio, 0);
  EXPECT_EQ(static_cast<std::size_t>(audio), report.audioFrames);
  // The background returns unchanged after the cut: most macroblocks come from the golden frame.
  EXPECT_GT(report.goldenModesAtCutBack, report.macroblocks / 2);
}

TEST(DemoClip, ScenesChangeAtTheCuts) {
  const DemoOptions o = Small();
  const auto psnr = [&](int a, int b) { return vp6writer::LumaPsnr(SourcePicture(o, a), SourcePicture(o, b)); };
  EXPECT_GT(psnr(22, 23), psnr(23, 24));  // frame 24 is the first of the second scene
  EXPECT_GT(psnr(36, 37), psnr(35, 36));  // frame 36 is back in the first
}

TEST(DemoClip, AlphaClipCarriesBothPayloads) {
  DemoOptions o = AlphaClipOptions();
  o.width = 64;
  o.height = 48;
  o.frames = 6;
  const auto tags = flvwriter::ReadTags(MakeDemoClip(o));
  int video = 0;
  for (const auto& tag : tags) {
    EXPECT_NE(tag.type, flvwriter::kAudioTag);
    if (tag.type != flvwriter::kVideoTag) continue;
    ++video;
    EXPECT_EQ(tag.data[0] & 0x0F, flvwriter::kVp6Alpha);
    const std::size_t offset = (std::size_t{tag.data[2]} << 16) | (std::size_t{tag.data[3]} << 8) | tag.data[4];
    EXPECT_LT(5 + offset, tag.data.size());  // an alpha payload follows the picture
  }
  EXPECT_EQ(video, 6);
}

}  // namespace
}  // namespace demogen
