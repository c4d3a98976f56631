/*
 * Checks the generated stereo tone and the assembly of coded video and audio into an FLV byte
 * stream. The stream is parsed back into tags, so the tests see order, timestamps and header bytes
 * as a player would. Video payloads are plain filler, while the audio is really encoded from the
 * tone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "flv_assembly.h"
#include "tone_sweep.h"

namespace demogen {
namespace {

TEST(ToneSweep, ChannelsSweepInOppositeDirections) {
  EXPECT_DOUBLE_EQ(SweepFrequency(0, 1000, 220, 1760), 220);
  EXPECT_DOUBLE_EQ(SweepFrequency(999, 1000, 220, 1760), 1760);
  // Index 500 is halfway through 0..1000, and the sweep is exponential: sqrt(220 * 1760) is about
  // 622.25.
  EXPECT_NEAR(SweepFrequency(500, 1001, 220, 1760), 622.25, 0.01);  // the geometric middle
  const auto pcm = StereoToneSweep(44100, 44100, 220, 1760);
  ASSERT_EQ(pcm.size(), 88200u);
  // Count zero crossings over the first and last tenth of a second of each channel.
  const auto crossings = [&](int channel, std::size_t from, std::size_t to) {
    int n = 0;
    // Samples of the two channels alternate, so the previous sample of the same channel is two
    // places back; starting at from + 1 keeps it inside the range.
    for (std::size_t i = from + 1; i < to; ++i)
      n += (pcm[2 * i + channel] >= 0) != (pcm[2 * (i - 1) + channel] >= 0) ? 1 : 0;
    return n;
  };
  // More crossings mean a higher pitch: channel 0 rises over the sweep and channel 1 falls.
  EXPECT_LT(crossings(0, 0, 4410), crossings(0, 39690, 44100));
  EXPECT_GT(crossings(1, 0, 4410), crossings(1, 39690, 44100));
  float peak = 0;
  for (float s : pcm) peak = std::max(peak, std::fabs(s));
  EXPECT_LE(peak, 0.4f);
  EXPECT_GT(peak, 0.39f);
  EXPECT_LT(std::fabs(pcm[0]), 0.05f);  // faded in
}

TEST(AssembleFlv, MetadataFirstThenTagsInterleavedByTime) {
  const auto pcm = StereoToneSweep(44100 / 2, 44100, 220, 1760);
  const auto mp3 = flvwriter::EncodeMp3(pcm, 2, 44100);
  ASSERT_FALSE(mp3.frames.empty());
  FlvContent content;
  content.width = 64;
  content.height = 48;
  content.frameRate = 25;
  content.codec = flvwriter::kVp6;
  // Frames 0 and 6 are key frames. Sizes grow from 10 to 21 bytes, so a swapped or lost payload
  // shows up in the size check below.
  for (int k = 0; k < 12; ++k) content.video.push_back({k % 6 == 0, flvwriter::Bytes(10 + k, 0xAB), {}});
  content.audio = &mp3;
  const auto tags = flvwriter::ReadTags(AssembleFlv(content));
  ASSERT_EQ(tags.size(), 1 + content.video.size() + mp3.frames.size());
  EXPECT_EQ(tags[0].type, flvwriter::kScriptTag);
  std::uint32_t last = 0;
  int video = 0, audio = 0;
  for (std::size_t i = 1; i < tags.size(); ++i) {
    // Equal timestamps are allowed, since an audio and a video tag may fall on the same
    // millisecond.
    EXPECT_GE(tags[i].timestampMs, last) << i;
    last = tags[i].timestampMs;
    if (tags[i].type == flvwriter::kVideoTag) {
      // At 25 frames per second a frame lasts 40 ms.
      EXPECT_EQ(tags[i].timestampMs, static_cast<std::uint32_t>(video * 40));
      // Frame type in the upper bits (1 key, 2 inter), codec 4, adjustment byte, payload.
      EXPECT_EQ(tags[i].data[0], video % 6 == 0 ? 0x14 : 0x24);
      EXPECT_EQ(tags[i].data.size(), 2u + 10u + static_cast<std::size_t>(video));
      ++video;
    } else {
      ASSERT_EQ(tags[i].type, flvwriter::kAudioTag);
      EXPECT_EQ(tags[i].data[0], 0x2F);  // MP3, 44 kHz, 16 bits, stereo
      EXPECT_EQ(tags[i].data.size(), 1 + mp3.frames[static_cast<std::size_t>(audio)].size());
      ++audio;
    }
  }
  EXPECT_EQ(video, 12);
}

TEST(AssembleFlv, AlphaFramesCarryTheOffsetToTheAlphaPayload) {
  FlvContent content;
  content.width = 32;
  content.height = 32;
  content.codec = flvwriter::kVp6Alpha;
  // The fill values 1 and 2 tell picture from alpha, and a length of 300 (0x00012C) needs two
  // bytes of the offset field, which exposes a wrong byte order.
  content.video.push_back({true, flvwriter::Bytes(300, 1), flvwriter::Bytes(7, 2)});
  const auto tags = flvwriter::ReadTags(AssembleFlv(content));
  ASSERT_EQ(tags.size(), 2u);
  const auto& data = tags[1].data;
  ASSERT_EQ(data.size(), 5u + 300u + 7u);
  EXPECT_EQ(data[0], 0x15);
  EXPECT_EQ((data[2] << 16) | (data[3] << 8) | data[4], 300);
  // The offset counts from the end of the 5-byte header, so the alpha payload begins at 5 + 300.
  EXPECT_EQ(data[5 + 300], 2);
}

}  // namespace
}  // namespace demogen
