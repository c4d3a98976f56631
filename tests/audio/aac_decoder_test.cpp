// AAC: the real sample files' audio through the decoder equals libfaad2's own decode of the same raw
// frames with the same settings, sample for sample; the delivered rate and channels are the
// stream's (not the tag header's); the length matches the timestamps within one frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/aac/aac_decoder.h"
#include "audio/aac/audio_specific_config.h"
#include "decode_support.h"
#include "faad_reference.h"
#include "sample_files.h"

namespace {

using audiotest::Bytes;

struct AacCase {
  const char* file;
  double rate;
  uint32_t channels;
  bool silent = false;  // the recording's audio is digital silence
};

// Milliseconds the raw frames' timestamps cover, from the first to the last, leaving out the jumps
// of frames the recording dropped (a step longer than one and a half frames counts as one frame).
double ContinuousSpanMs(const std::vector<uint32_t>& times, double frameMs) {
  double span = 0;
  for (size_t k = 1; k < times.size(); ++k) {
    const double step = times[k] - times[k - 1];
    span += step > 1.5 * frameMs ? frameMs : step;
  }
  return span;
}

class AacSample : public testing::TestWithParam<AacCase> {};

TEST_P(AacSample, EqualsTheLibrarysOwnDecode) {
  const AacCase& c = GetParam();
  if (!std::filesystem::exists(audiotest::SamplePath(c.file))) SAMPLE_ABSENT() << "no sample " << c.file;
  const audiotest::AudioTags a = audiotest::ReadAudioTags(audiotest::SamplePath(c.file));
  ASSERT_FALSE(a.tags.empty());
  auto decoder = audiotest::Require(audio::CreateAacDecoder());
  const audiotest::Decoded d = audiotest::DecodeAll(*decoder, a.tags, 777);
  EXPECT_EQ(d.format.sampleRate, c.rate);
  EXPECT_EQ(d.format.channels, c.channels);
  EXPECT_EQ(d.rejected, 0);
  const std::vector<float> reference = audiotest::DirectFaadDecode(a.tags);
  ASSERT_EQ(d.samples.size(), reference.size());
  EXPECT_TRUE(d.samples == reference);
  // The samples span the raw frames' timestamps within one frame (the library's first frame gives
  // no samples, the last one's are there).
  const double frames = static_cast<double>(d.samples.size()) / c.channels;
  const double frameMs = d.format.samplesPerFrame * 1000.0 / c.rate;
  const double spanFrames = ContinuousSpanMs(a.rawFrameMs, frameMs) / 1000.0 * c.rate;
  EXPECT_LE(std::fabs(frames - spanFrames), d.format.samplesPerFrame) << frames << " " << spanFrames;
  if (c.silent) {
    EXPECT_EQ(audiotest::LoudestRms(d.samples, c.channels, c.rate), 0.0);
  } else {
    audiotest::ExpectSound(d.samples, c.channels, c.rate);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, AacSample,
                         testing::Values(AacCase{"aac-audio-only-146s.flv", 44100, 2},
                                         AacCase{"h264-baseline-160x120-aac.flv", 44100, 2},
                                         AacCase{"h264-high-480x360-bframes-aac.flv", 44100, 2},
                                         AacCase{"h264-high-480x360-seqheader-changes-aac16k.flv", 16000, 1},
                                         AacCase{"h264-main-200x200-cropped-aac48k.flv", 48000, 2, true},
                                         AacCase{"h264-main-240x320-slices-heaac.flv", 44100, 2}));

TEST(AacDecoder, ADamagedFrameBecomesOneFrameOfSilence) {
  if (!std::filesystem::exists(audiotest::SamplePath("aac-audio-only-146s.flv"))) SAMPLE_ABSENT() << "no sample";
  audiotest::AudioTags a = audiotest::ReadAudioTags(audiotest::SamplePath("aac-audio-only-146s.flv"));
  a.tags.resize(200);
  auto decoder = audiotest::Require(audio::CreateAacDecoder());
  const size_t clean = audiotest::DecodeAll(*decoder, a.tags).samples.size();
  for (size_t i = 2; i < a.tags[100].size(); ++i) a.tags[100][i] = static_cast<uint8_t>(0xFF - i);
  auto damagedDecoder = audiotest::Require(audio::CreateAacDecoder());
  const audiotest::Decoded d = audiotest::DecodeAll(*damagedDecoder, a.tags);
  EXPECT_GE(d.rejected, 1);
  EXPECT_EQ(d.samples.size(), clean);
}

TEST(AacDecoder, ARawFrameWithoutConfigurationIsRejected) {
  auto decoder = audiotest::Require(audio::CreateAacDecoder());
  codec::AudioFormat format;
  const Bytes tag = {0xAF, 0x01, 0x21, 0x10};
  EXPECT_EQ(decoder->Probe(audiotest::Packet(tag), &format).status, codec::AudioStatus::Rejected);
  const Bytes badConfig = {0xAF, 0x00, 0xF8, 0x00};  // object type 31 escapes to more bits than there are
  auto other = audiotest::Require(audio::CreateAacDecoder());
  EXPECT_NE(other->Probe(audiotest::Packet(badConfig), &format).status, codec::AudioStatus::Ok);
}

}  // namespace

namespace {

TEST(AudioSpecificConfig, HeadFieldsAsCodedIncludingEscapes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t objectType, frequencyIndex, channels;
  };
  const Case cases[] = {
      {{0x12, 0x10}, true, 2, 4, 2},                            // LC, 44.1 kHz, stereo
      {{0x14, 0x08}, true, 2, 8, 1},                            // LC, 16 kHz, mono (the library says stereo)
      {{0xF9, 0x5E, 0x01, 0x77, 0x00, 0x60}, true, 42, 15, 3},  // escaped type, explicit 48000 Hz
      {{0x12}, false, 0, 0, 0},                                 // ends before the channels
  };
  for (const Case& c : cases) {
    audio::AudioSpecificConfigHead head;
    ASSERT_EQ(audio::ReadAudioSpecificConfigHead(c.bytes.data(), c.bytes.size(), &head), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(head.objectType, c.objectType);
    EXPECT_EQ(head.frequencyIndex, c.frequencyIndex);
    EXPECT_EQ(head.channelConfiguration, c.channels);
  }
}

}  // namespace
