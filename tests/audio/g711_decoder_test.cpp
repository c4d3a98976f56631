// G.711: every code expands as the standard's tabulated rule says, and a sine through our encoder
// comes back within half a quantisation step; 8000 Hz whatever the header's rate bits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/g711/g711_decoder.h"
#include "audio/g711/g711_tables.h"
#include "decode_support.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"

namespace {

using audiotest::Bytes;

TEST(G711Tables, EveryCodeEqualsTheReferenceExpansion) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(audio::kALawTable[code], flvwriter::ReferenceExpandALaw(static_cast<uint8_t>(code))) << code;
    EXPECT_EQ(audio::kMuLawTable[code], flvwriter::ReferenceExpandMuLaw(static_cast<uint8_t>(code))) << code;
  }
  // Telling entries: the line's idle codes and the extremes.
  EXPECT_EQ(audio::kMuLawTable[0xFF], 0);
  EXPECT_EQ(audio::kMuLawTable[0x7F], 0);
  EXPECT_EQ(audio::kMuLawTable[0x00], -32124);
  EXPECT_EQ(audio::kMuLawTable[0x80], 32124);
  EXPECT_EQ(audio::kALawTable[0xD5], 8);
  EXPECT_EQ(audio::kALawTable[0x55], -8);
  EXPECT_EQ(audio::kALawTable[0xAA], 32256);
  EXPECT_EQ(audio::kALawTable[0x2A], -32256);
}

struct LawCase {
  flvwriter::SoundFormat format;
  audio::G711Law law;
  uint8_t (*compress)(int16_t);
};

class G711Law : public testing::TestWithParam<LawCase> {};

TEST_P(G711Law, ASineComesBackWithinHalfAStep) {
  const LawCase& c = GetParam();
  for (uint32_t channels : {1u, 2u}) {
    std::vector<int16_t> source;
    for (float s : flvwriter::SinePcm(8000, channels, 8000)) source.push_back(flvwriter::ToInt16(s * 1.8f));
    Bytes codes;
    for (int16_t s : source) codes.push_back(c.compress(s));
    // The rate bits say 44.1 kHz: G.711 is 8 kHz all the same.
    const uint8_t header = static_cast<uint8_t>(0x0E | (channels == 2 ? 1 : 0));
    const std::vector<Bytes> tags = {flvwriter::AudioData(c.format, std::span(codes).first(3000), header),
                                     flvwriter::AudioData(c.format, std::span(codes).subspan(3000), header)};
    auto decoder = audiotest::Require(audio::CreateG711Decoder(c.law));
    const audiotest::Decoded d = audiotest::DecodeAll(*decoder, tags, 700);
    EXPECT_EQ(d.format.sampleRate, 8000.0);
    EXPECT_EQ(d.format.channels, channels);
    ASSERT_EQ(d.samples.size(), source.size());
    const bool aLaw = c.law == audio::G711Law::ALaw;
    for (size_t i = 0; i < source.size(); ++i) {
      const int16_t expanded =
          aLaw ? flvwriter::ReferenceExpandALaw(codes[i]) : flvwriter::ReferenceExpandMuLaw(codes[i]);
      ASSERT_EQ(d.samples[i], expanded / 32768.0f) << i;
      // A-law codes negative values from one below their magnitude: a unit of 8 more may separate them.
      const int32_t slack = aLaw && source[i] < 0 ? 8 : 0;
      ASSERT_LE(std::abs(expanded - source[i]), flvwriter::G711HalfStep(aLaw, expanded) + slack)
          << i << " source " << source[i] << " expanded " << expanded;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Laws, G711Law,
                         testing::Values(LawCase{flvwriter::kALaw, audio::G711Law::ALaw, flvwriter::CompressALaw},
                                         LawCase{flvwriter::kMuLaw, audio::G711Law::MuLaw, flvwriter::CompressMuLaw}));

}  // namespace
