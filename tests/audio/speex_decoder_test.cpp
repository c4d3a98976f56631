// Speex: packets of one or several frames from libspeex's encoder decode to what libspeex itself
// makes of them, sample for sample, and the decode follows the source tone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/speex/speex_decoder.h"
#include "decode_support.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/speex_fixture.h"
#include "sample_files.h"

namespace {

using audiotest::Bytes;

std::vector<Bytes> SpeexTags(const std::vector<Bytes>& packets) {
  std::vector<Bytes> tags;
  for (const Bytes& p : packets) tags.push_back(flvwriter::AudioData(flvwriter::kSpeex, p, 0x02));
  return tags;
}

// Correlation of a and b over their common length (1: same shape).
double Correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = from; i < std::min(a.size(), b.size()); ++i) {
    ab += double{a[i]} * b[i];
    aa += double{a[i]} * a[i];
    bb += double{b[i]} * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

TEST(SpeexDecoder, EqualsTheLibrarysOwnDecode) {
  const std::vector<float> tone = flvwriter::SinePcm(16000, 1, flvwriter::kSpeexRate);  // one second of 440 Hz
  for (uint32_t framesPerPacket : {1u, 2u, 5u}) {
    SCOPED_TRACE(testing::Message() << framesPerPacket << " frames per packet");
    const std::vector<Bytes> packets = flvwriter::EncodeSpeex(tone, framesPerPacket);
    ASSERT_FALSE(packets.empty());
    const std::vector<float> reference = flvwriter::DirectSpeexDecode(packets, framesPerPacket);
    auto decoder = audiotest::Require(audio::CreateSpeexDecoder());
    const audiotest::Decoded d = audiotest::DecodeAll(*decoder, SpeexTags(packets), 500);
    EXPECT_EQ(d.format.sampleRate, 16000.0);
    EXPECT_EQ(d.format.channels, 1u);
    EXPECT_EQ(d.format.samplesPerFrame, 320u);
    EXPECT_EQ(d.rejected, 0);
    ASSERT_EQ(d.samples.size(), 50u * 320);
    EXPECT_EQ(d.samples, reference);
    // The codec delays the tone by a little; past the first frames it follows the source.
    std::vector<float> delayed(tone.size(), 0.0f);
    double best = 0;
    for (size_t lag = 0; lag < 400; ++lag) {
      std::copy(tone.begin(), tone.end() - std::ptrdiff_t(lag), delayed.begin() + std::ptrdiff_t(lag));
      best = std::max(best, Correlation(d.samples, delayed, 1600));
    }
    EXPECT_GT(best, 0.9);
  }
}

TEST(SpeexDecoder, TheRealSampleEqualsTheLibrarysDecodeAndIsSound) {
  const std::string path = audiotest::SamplePath("h264-baseline-160x120-speex.flv");
  if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
  const audiotest::AudioTags a = audiotest::ReadAudioTags(path);
  std::vector<Bytes> packets;
  for (const Bytes& tag : a.tags) packets.emplace_back(tag.begin() + 1, tag.end());
  auto decoder = audiotest::Require(audio::CreateSpeexDecoder());
  const audiotest::Decoded d = audiotest::DecodeAll(*decoder, a.tags);
  EXPECT_EQ(d.format.sampleRate, 16000.0);  // the tag header says 5.5 kHz
  EXPECT_EQ(d.rejected, 0);
  EXPECT_EQ(d.samples.size(), packets.size() * 320);  // one frame per packet in this recording
  EXPECT_EQ(d.samples, flvwriter::DirectSpeexDecode(packets, 1));
  audiotest::ExpectSound(d.samples, 1, 16000);
}

TEST(SpeexDecoder, GarbageIsRejectedOrDecodedButNeverMoreThanThePacketAllows) {
  auto decoder = audiotest::Require(audio::CreateSpeexDecoder());
  codec::AudioFormat format;
  const Bytes garbage = flvwriter::AudioData(flvwriter::kSpeex, Bytes(64, 0xFF), 0x02);
  ASSERT_TRUE(decoder->Probe(audiotest::Packet(garbage), &format).ok());
  decoder->Send(audiotest::Packet(garbage));
  std::vector<float> out(320 * 200);
  uint32_t frames = 0;
  decoder->Receive(out.data(), 320 * 200, &frames);
  EXPECT_LE(frames, (64 * 8 / 5 + 1) * 320u);
  for (uint32_t i = 0; i < frames; ++i) ASSERT_LE(std::fabs(out[i]), 1.0f);
}

}  // namespace
