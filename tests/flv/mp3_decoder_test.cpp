// The MP3 adapter: frame sizing, initialisation results, and decoded samples equal to a direct
// libmpg123 decode of the same bytes however the input is cut.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mp3/frame_header.h"
#include "audio/mp3/mp3_decoder.h"
#include "flvwriter/mp3_fixture.h"
#include "mp3_reference.h"

namespace {

using flvwriter::Bytes;
using mp3::Mp3Result;

struct HeaderCase {
  uint8_t b1, b2, b3;
  uint32_t rate, channels, bytes, samples;
};

TEST(Mp3FrameHeader, SizesTheCommonLayouts) {
  const HeaderCase cases[] = {
      {0xFB, 0x90, 0x00, 44100, 2, 417, 1152},   // MPEG-1 layer III 128 kbit/s 44.1 kHz stereo
      {0xFB, 0x92, 0x00, 44100, 2, 418, 1152},   // the same with padding
      {0xFB, 0x90, 0xC0, 44100, 1, 417, 1152},   // mono
      {0xFB, 0xE8, 0x00, 32000, 2, 1440, 1152},  // 320 kbit/s at 32 kHz
      {0xF3, 0x84, 0x00, 24000, 2, 192, 576},    // MPEG-2 layer III 64 kbit/s 24 kHz
      {0xE3, 0x80, 0x00, 11025, 2, 417, 576},    // MPEG-2.5 layer III 64 kbit/s 11.025 kHz
  };
  for (const HeaderCase& c : cases) {
    const uint8_t bytes[4] = {0xFF, c.b1, c.b2, c.b3};
    mp3::FrameHeader h;
    ASSERT_TRUE(mp3::ParseFrameHeader(bytes, &h)) << int{c.b1} << " " << int{c.b2};
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.frameBytes, c.bytes);
    EXPECT_EQ(h.samplesPerChannel, c.samples);
  }
}

TEST(Mp3FrameHeader, RejectsNoSyncReservedAndFreeFormat) {
  const uint8_t rejected[][4] = {
      {0xFE, 0xFB, 0x90, 0x00},  // no sync
      {0xFF, 0xEB, 0x90, 0x00},  // reserved version
      {0xFF, 0xF9, 0x90, 0x00},  // reserved layer
      {0xFF, 0xFB, 0x00, 0x00},  // free format
      {0xFF, 0xFB, 0xF0, 0x00},  // bad bitrate
      {0xFF, 0xFB, 0x9C, 0x00},  // reserved rate
      {0xFF, 0xFD, 0x80, 0x00},  // layer II: no MP3
      {0xFF, 0xFF, 0x80, 0x00},  // layer I: no MP3
  };
  for (const auto& bytes : rejected) {
    mp3::FrameHeader h;
    EXPECT_FALSE(mp3::ParseFrameHeader(bytes, &h));
  }
}

// Decodes through the adapter the way the importer does: pieces appended to a buffer of held
// bytes, decode until no output, unconsumed bytes moved to the front.
std::vector<float> AdapterDecode(const Bytes& bytes, size_t pieceSize, int32_t capacity, uint32_t* channels) {
  mp3::Mp3Decoder* decoder = nullptr;
  EXPECT_EQ(mp3::CreateMp3Decoder(&decoder, 0), Mp3Result::Ok);
  const size_t probe = std::min<size_t>(bytes.size(), 4096);
  EXPECT_EQ(mp3::InitMp3Decoder(decoder, bytes.data(), static_cast<uint32_t>(probe), 0, 0, 0), Mp3Result::Ok);
  mp3::Mp3StreamInfo info;
  mp3::GetMp3StreamInfo(&info, decoder);
  *channels = static_cast<uint32_t>(info.channels);
  std::vector<float> out;
  Bytes held;
  std::vector<float> buffer(static_cast<size_t>(capacity));
  uint8_t ancillary[4096];
  for (size_t at = 0;; at += pieceSize) {
    const size_t take = std::min(pieceSize, bytes.size() - at);
    held.insert(held.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
    for (;;) {
      uint32_t consumed = 0, produced = 0, ancillaryLength = 0;
      int32_t mode = 0;
      const Mp3Result r = mp3::DecodeMp3(decoder, held.data(), static_cast<uint32_t>(held.size()), &consumed,
                                         buffer.data(), capacity, &produced, &mode, 0, 0, ancillary, &ancillaryLength);
      EXPECT_TRUE(r == Mp3Result::Ok || r == Mp3Result::NoOutput) << static_cast<int>(r);
      held.erase(held.begin(), held.begin() + consumed);
      out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
      if (r != Mp3Result::Ok) break;
    }
    if (take < pieceSize) break;  // the last piece has been decoded as far as it goes
  }
  mp3::DestroyMp3Decoder(&decoder);
  EXPECT_EQ(decoder, nullptr);
  return out;
}

class Mp3Adapter : public testing::TestWithParam<uint32_t> {};

TEST_P(Mp3Adapter, EqualsDirectDecodeForAnyCut) {
  const uint32_t channels = GetParam();
  const flvwriter::Mp3Stream stream =
      flvwriter::EncodeMp3(flvwriter::SinePcm(44100 / 2, channels, 44100), channels, 44100);
  ASSERT_GT(stream.frames.size(), 10u);
  const Bytes bytes = stream.Joined();
  const std::vector<float> expected = flvtest::DirectMp3Decode(bytes);
  ASSERT_EQ(expected.size(), stream.frames.size() * 1152 * channels);
  for (size_t piece : {size_t{100000}, size_t{417}, size_t{200}, size_t{1000}, size_t{7}}) {
    uint32_t reported = 0;
    EXPECT_EQ(AdapterDecode(bytes, piece, 8192, &reported), expected) << "pieces of " << piece;
    EXPECT_EQ(reported, channels);
  }
  // An output buffer smaller than a frame hands the rest out on the next calls.
  uint32_t reported = 0;
  EXPECT_EQ(AdapterDecode(bytes, 417, 1000, &reported), expected);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, Mp3Adapter, testing::Values(1u, 2u));

TEST(Mp3Adapter, LayerOneAndTwoFramesAreNoMp3) {
  // Frames of MPEG-1 layer II at 128 kbit/s and 44.1 kHz (417 bytes each), then the same bytes with
  // layer I headers: MP3 is layer III only, so to the adapter they are junk that never reaches the
  // library's decoder (whose layer I and II code writes notes to standard error, however quiet it is told to be).
  for (const uint8_t layerByte : {uint8_t{0xFD}, uint8_t{0xFF}}) {
    Bytes bytes;
    for (int frame = 0; frame < 8; ++frame) {
      Bytes one(417, 0);
      one[0] = 0xFF, one[1] = layerByte, one[2] = 0x90, one[3] = 0x00;
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    mp3::Mp3Decoder* decoder = nullptr;
    ASSERT_EQ(mp3::CreateMp3Decoder(&decoder, 0), Mp3Result::Ok);
    EXPECT_EQ(mp3::InitMp3Decoder(decoder, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0),
              Mp3Result::NeedMoreData);
    std::vector<float> out(4608);
    uint32_t consumed = 0, produced = 0, ancillaryLength = 0;
    int32_t mode = 0;
    std::vector<uint8_t> ancillary(4096);
    EXPECT_EQ(
        mp3::DecodeMp3(decoder, bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed, out.data(),
                       static_cast<int32_t>(out.size()), &produced, &mode, 0, 0, ancillary.data(), &ancillaryLength),
        Mp3Result::NoOutput);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(consumed, bytes.size() - 3);  // all junk but the last three bytes
    mp3::DestroyMp3Decoder(&decoder);
  }
}

TEST(Mp3Adapter, InitNeedsACompleteFrame) {
  // 320 kbit/s at 32 kHz: 1440-byte frames, so 1024 bytes hold no complete frame.
  const flvwriter::Mp3Stream stream = flvwriter::EncodeMp3(flvwriter::SinePcm(32000 / 4, 2, 32000), 2, 32000, 320);
  ASSERT_FALSE(stream.frames.empty());
  ASSERT_EQ(stream.frames[0].size(), 1440u);
  const Bytes bytes = stream.Joined();
  mp3::Mp3Decoder* decoder = nullptr;
  ASSERT_EQ(mp3::CreateMp3Decoder(&decoder, 0), Mp3Result::Ok);
  EXPECT_EQ(mp3::InitMp3Decoder(decoder, bytes.data(), 1024, 0, 0, 0), Mp3Result::NeedMoreData);
  EXPECT_EQ(mp3::InitMp3Decoder(decoder, bytes.data(), 2048, 0, 0, 0), Mp3Result::Ok);
  mp3::Mp3StreamInfo info;
  mp3::GetMp3StreamInfo(&info, decoder);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 32000);
  mp3::DestroyMp3Decoder(&decoder);

  const uint8_t junk[64] = {1, 2, 3};
  ASSERT_EQ(mp3::CreateMp3Decoder(&decoder, 0), Mp3Result::Ok);
  EXPECT_EQ(mp3::InitMp3Decoder(decoder, junk, sizeof junk, 0, 0, 0), Mp3Result::NeedMoreData);
  EXPECT_EQ(mp3::InitMp3Decoder(decoder, junk, 0, 0, 0, 0), Mp3Result::NeedMoreData);
  mp3::DestroyMp3Decoder(&decoder);
  mp3::DestroyMp3Decoder(&decoder);  // an empty place is accepted
  EXPECT_EQ(mp3::CreateMp3Decoder(&decoder, 1), Mp3Result::Failed);
  EXPECT_EQ(decoder, nullptr);
}

TEST(Mp3Adapter, SkipsJunkBeforeTheFirstFrame) {
  const flvwriter::Mp3Stream stream = flvwriter::EncodeMp3(flvwriter::SinePcm(11025, 1, 44100), 1, 44100);
  const Bytes clean = stream.Joined();
  Bytes dirty = {0x00, 0x11, 0x22, 0xFF, 0x00};
  dirty.insert(dirty.end(), clean.begin(), clean.end());
  uint32_t channels = 0;
  EXPECT_EQ(AdapterDecode(dirty, 300, 8192, &channels), flvtest::DirectMp3Decode(clean));
}

}  // namespace
