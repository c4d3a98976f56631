// ADPCM: for every code size, mono and stereo, across block boundaries, the decode equals the
// format's arithmetic worked out by our encoder, and follows the source within a noise figure
// that shrinks with the code size.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/adpcm/adpcm_decoder.h"
#include "audio/adpcm/adpcm_tables.h"
#include "decode_support.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"

namespace {

using audiotest::Bytes;

TEST(AdpcmTables, TellingEntries) {
  EXPECT_EQ(audio::kAdpcmStepSizes.front(), 7);
  EXPECT_EQ(audio::kAdpcmStepSizes[44], 494);
  EXPECT_EQ(audio::kAdpcmStepSizes.back(), 32767);
  EXPECT_EQ(audio::kAdpcmIndexTables[0][1], 2);
  EXPECT_EQ(audio::kAdpcmIndexTables[1][3], 4);
  EXPECT_EQ(audio::kAdpcmIndexTables[2][7], 8);
  EXPECT_EQ(audio::kAdpcmIndexTables[3][15], 16);
  EXPECT_EQ(audio::kAdpcmIndexTables[3][8], 1);
}

// Signal-to-noise ratio of `decoded` against `source`, in dB.
double SnrDb(const std::vector<int16_t>& source, const std::vector<float>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    signal += static_cast<double>(source[i]) * source[i];
    const double e = decoded[i] * 32768.0 - source[i];
    noise += e * e;
  }
  return 10 * std::log10(signal / noise);
}

TEST(AdpcmDecoder, EqualsTheFormatsArithmeticForEveryCodeSize) {
  constexpr double kMinSnrDb[] = {5, 10, 16, 22};  // code sizes 2..5
  for (int codeBits = 2; codeBits <= 5; ++codeBits) {
    for (uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << codeBits << " bits, " << channels << " channels");
      std::vector<int16_t> source;
      for (float s : flvwriter::SinePcm(10000, channels, 22050)) source.push_back(flvwriter::ToInt16(s));
      // Two tags: 10000 frames (two whole blocks and a part) and 1 frame (a block header only).
      const flvwriter::AdpcmPayload first = flvwriter::EncodeAdpcm(source, channels, codeBits);
      const flvwriter::AdpcmPayload second =
          flvwriter::EncodeAdpcm(std::span(source).first(channels), channels, codeBits);
      const uint8_t header = static_cast<uint8_t>(0x0A | (channels == 2 ? 1 : 0));  // 22.05 kHz 16-bit
      const std::vector<Bytes> tags = {flvwriter::AudioData(flvwriter::kAdpcm, first.payload, header),
                                       flvwriter::AudioData(flvwriter::kAdpcm, second.payload, header)};
      const uint64_t frames =
          audio::AdpcmFramesIn(first.payload.data(), static_cast<uint32_t>(first.payload.size()), channels);
      EXPECT_EQ(frames, first.decoded.size() / channels);
      EXPECT_GE(frames, 10000u);
      EXPECT_LE(frames, 10000u + 6 / (codeBits * channels));  // codes in the last byte's padding
      auto decoder = audiotest::Require(audio::CreateAdpcmDecoder());
      const audiotest::Decoded d = audiotest::DecodeAll(*decoder, tags, 3000);
      EXPECT_EQ(d.format.sampleRate, 22050.0);
      EXPECT_EQ(d.format.channels, channels);
      EXPECT_EQ(d.format.samplesPerFrame, 4096u);
      std::vector<int16_t> expected = first.decoded;
      expected.insert(expected.end(), second.decoded.begin(), second.decoded.end());
      ASSERT_EQ(d.samples.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(d.samples[i], expected[i] / 32768.0f) << i;
      const std::vector<float> firstPart(d.samples.begin(), d.samples.begin() + std::ptrdiff_t(source.size()));
      EXPECT_GT(SnrDb(source, firstPart), kMinSnrDb[codeBits - 2]);
    }
  }
}

TEST(AdpcmDecoder, APayloadShorterThanABlockHeaderHasNoSamples) {
  const Bytes payload = {0x80, 0x12, 0x34};  // 4-bit codes, then 22 bits: not the 22 × 2 a stereo header needs
  EXPECT_EQ(audio::AdpcmFramesIn(payload.data(), 3, 2), 0u);
  EXPECT_EQ(audio::AdpcmFramesIn(payload.data(), 3, 1), 1u);
  EXPECT_EQ(audio::AdpcmFramesIn(payload.data(), 0, 1), 0u);
  auto decoder = audiotest::Require(audio::CreateAdpcmDecoder());
  const audiotest::Decoded d = audiotest::DecodeAll(*decoder, {flvwriter::AudioData(flvwriter::kAdpcm, payload, 0x0B)});
  EXPECT_TRUE(d.samples.empty());
}

}  // namespace
