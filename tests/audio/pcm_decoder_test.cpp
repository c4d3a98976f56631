// Linear PCM: every header combination decodes exactly to the samples written; tags larger than the
// caller's pieces; a later tag with other channels is fitted, one with another rate becomes silence.
#include <gtest/gtest.h>

#include "audio/pcm/pcm_decoder.h"
#include "decode_support.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"

namespace {

using audiotest::Bytes;
using flvwriter::AudioData;

struct PcmCase {
  flvwriter::SoundFormat format;
  uint32_t bits;
  uint32_t channels;
  uint32_t rateCode;
};

// Two byte orders, two sample sizes, one or two channels and four rate codes multiply to 32 cases.
std::vector<PcmCase> AllPcmCases() {
  std::vector<PcmCase> cases;
  for (flvwriter::SoundFormat format : {flvwriter::kPcm, flvwriter::kPcmLittleEndian}) {
    for (uint32_t bits : {8u, 16u}) {
      for (uint32_t channels : {1u, 2u}) {
        for (uint32_t rate = 0; rate < 4; ++rate) cases.push_back({format, bits, channels, rate});
      }
    }
  }
  return cases;
}

// Packs the low four bits of the tag header: the rate code in bits 2 and 3, the 16-bit flag in bit
// 1, the stereo flag in bit 0. Rate code 3 with 16 bits and two channels gives 12 + 2 + 1 = 0x0F.
uint8_t HeaderBits(uint32_t rateCode, uint32_t bits, uint32_t channels) {
  return static_cast<uint8_t>((rateCode << 2) | (bits == 16 ? 2 : 0) | (channels == 2 ? 1 : 0));
}

TEST(PcmDecoder, EveryHeaderCombinationDecodesExactly) {
  // Indexed by the rate code. 5512.5 has an exact binary form, so comparing doubles for equality
  // is sound here.
  constexpr double kRates[] = {5512.5, 11025, 22050, 44100};
  for (const PcmCase& c : AllPcmCases()) {
    SCOPED_TRACE(testing::Message() << "format " << int{c.format} << " bits " << c.bits << " channels " << c.channels
                                    << " rate " << c.rateCode);
    // Two tags of 3000 frames each: the second larger than one piece of 1000 frames.
    std::vector<int16_t> source;
    for (float s : flvwriter::SinePcm(6000, c.channels, 11025)) source.push_back(flvwriter::ToInt16(s * 1.9f));
    // The two ends of the range: at 16 bits -32768 must come out as -1.0 and 32767 just under 1.0.
    source[7] = -32768;
    source[9] = 32767;
    const uint8_t header = HeaderBits(c.rateCode, c.bits, c.channels);
    // Counts samples, not frames: 6000 frames times the channels halve to 3000 whole frames, so no
    // stereo pair is split between the tags.
    const size_t half = source.size() / 2;
    const std::vector<Bytes> tags = {
        AudioData(c.format, flvwriter::EncodePcm(std::span(source).first(half), c.bits), header),
        AudioData(c.format, flvwriter::EncodePcm(std::span(source).subspan(half), c.bits), header)};
    auto decoder = audiotest::Require(audio::CreatePcmDecoder());
    const audiotest::Decoded d = audiotest::DecodeAll(*decoder, tags);
    EXPECT_EQ(d.format.sampleRate, kRates[c.rateCode]);
    EXPECT_EQ(d.format.channels, c.channels);
    ASSERT_EQ(d.samples.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      // Dividing by 32768 is exact in a float, hence plain equality. At 8 bits the low byte is
      // lost and the shift rounds down: 1000 becomes 3 * 256 = 768, and -1 becomes -256.
      const float expected = c.bits == 16 ? source[i] / 32768.0f : ((source[i] >> 8) * 256) / 32768.0f;
      ASSERT_EQ(d.samples[i], expected) << i;
    }
    EXPECT_EQ(d.rejected, 0);
  }
}

TEST(PcmDecoder, ATrailingPartialFrameIsLeftOut) {
  auto decoder = audiotest::Require(audio::CreatePcmDecoder());
  // Little-endian 0x4000 is 16384, or 0.5, and 0xC000 is -16384, or -0.5.
  const std::vector<Bytes> tags = {AudioData(flvwriter::kPcmLittleEndian, Bytes{0, 0x40, 0, 0xC0, 0x11}, 0x0F)};
  const audiotest::Decoded d = audiotest::DecodeAll(*decoder, tags);
  ASSERT_EQ(d.samples.size(), 2u);  // one stereo frame; the fifth byte begins no whole frame
  EXPECT_EQ(d.samples[0], 0.5f);
  EXPECT_EQ(d.samples[1], -0.5f);
}

TEST(PcmDecoder, OtherChannelsAreFittedAndAnotherRateBecomesSilence) {
  auto decoder = audiotest::Require(audio::CreatePcmDecoder());
  const std::vector<Bytes> tags = {
      AudioData(flvwriter::kPcmLittleEndian, Bytes{0, 0x40, 0, 0x20}, HeaderBits(3, 16, 2)),  // 44.1 kHz stereo
      AudioData(flvwriter::kPcmLittleEndian, Bytes{0, 0x10}, HeaderBits(3, 16, 1)),           // mono: both channels
      AudioData(flvwriter::kPcmLittleEndian, Bytes{0x40, 0xC0}, HeaderBits(3, 8, 1)),         // 8-bit mono
      AudioData(flvwriter::kPcmLittleEndian, Bytes(8, 0x40), HeaderBits(2, 16, 2)),           // 22.05 kHz: 2 frames
  };
  const audiotest::Decoded d = audiotest::DecodeAll(*decoder, tags);
  EXPECT_EQ(d.rejected, 1);
  // The first tag fixes the output at 44.1 kHz stereo. 8-bit samples are unsigned around 128, so
  // 0x40 gives -0.5 and 0xC0 gives 0.5. The two frames at 22.05 kHz last as long as four at 44.1
  // kHz, so eight zeros keep the time line.
  const std::vector<float> expected = {0.5f, 0.25f, 0.125f, 0.125f, -0.5f, -0.5f, 0.5f, 0.5f,
                                       0.0f, 0.0f,  0.0f,   0.0f,   0.0f,  0.0f,  0.0f, 0.0f};
  EXPECT_EQ(d.samples, expected);
}

}  // namespace
