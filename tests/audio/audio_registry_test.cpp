// The audio registry: a name for every FLV sound format, a decoder for exactly the decodable ones.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codec/registry.h"

namespace {

TEST(AudioRegistry, NamesEverySoundFormatAndDecodesTheKnownOnes) {
  const std::set<int> decodable = {0, 1, 2, 3, 7, 8, 11, 14};
  std::set<std::string> names;
  for (int format = 0; format < 16; ++format) {
    const std::string name = codec::AudioCodecName(static_cast<uint8_t>(format));
    EXPECT_FALSE(name.empty()) << format;
    names.insert(name);
    const bool expected = decodable.count(format) != 0 || (format == 10 && FLVIMPORT_HAVE_AAC);
    EXPECT_EQ(codec::IsAudioFormatDecodable(static_cast<uint8_t>(format)), expected) << format;
    EXPECT_EQ(codec::CreateAudioDecoder(static_cast<uint8_t>(format)) != nullptr, expected) << format;
  }
  EXPECT_EQ(names.size(), 16u);  // no two formats share a name
  EXPECT_EQ(std::string(codec::AudioCodecName(4)), "Nellymoser 16 kHz mono");
  EXPECT_EQ(std::string(codec::AudioCodecName(15)), "device-specific");
  EXPECT_EQ(std::string(codec::AudioCodecName(16)), "unknown");
}

}  // namespace
