// The adapter's own parsing: tag headers, decoder configuration records, unit lengths, sequence
// parameter sets (from libx264 streams and hand-made cases), random-access points.
#include <gtest/gtest.h>

#include <filesystem>

#include "decode_support.h"
#include "h264/avc_config.h"
#include "h264/avc_tag.h"
#include "h264/nal_units.h"
#include "h264/sequence_parameters.h"
#include "h264fixture/h264_fixture.h"

namespace {

using flvwriter::Bytes;

// Bytes go straight into the parsers here, without a decoder: some are written by hand, others
// come from streams that the fixture encodes during the test. A parser returns null when it
// accepts its input and something else when it refuses, so a comparison with nullptr decides each
// case. PartsOf takes the configuration record and first picture payload out of a stream, and
// SpsOf carries that record on through the record parser and the sequence parameter parser. The
// later tests then check size, colour and refused features on the result.
TEST(AvcTag, CompositionOffsetIsSigned24Bit) {
  struct Case {
    std::uint8_t b2, b3, b4;
    std::int32_t offset;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {0, 0, 80, 80}, {0xFF, 0xFF, 0xFF, -1}, {0x80, 0, 0, -8388608}, {0x7F, 0xFF, 0xFF, 8388607}};
  for (const Case& c : cases) {
    const std::uint8_t data[] = {0x17, 1, c.b2, c.b3, c.b4, 0, 0, 0, 1, 0x65};
    h264::AvcTag tag;
    ASSERT_EQ(h264::ParseAvcTag(data, sizeof data, &tag), nullptr);
    EXPECT_EQ(tag.compositionOffsetMs, c.offset);
    EXPECT_EQ(tag.payloadSize, 5u);
  }
}

TEST(AvcTag, ShortUnknownAndCommandTags) {
  h264::AvcTag tag;
  // One byte less than the five of the full header: frame type and codec, packet type, and three
  // bytes of composition offset.
  const std::uint8_t shortTag[] = {0x17, 1, 0, 0};
  EXPECT_NE(h264::ParseAvcTag(shortTag, sizeof shortTag, &tag), nullptr);
  const std::uint8_t unknownType[] = {0x17, 3, 0, 0, 0};
  EXPECT_NE(h264::ParseAvcTag(unknownType, sizeof unknownType, &tag), nullptr);
  const std::uint8_t otherCodec[] = {0x14, 1, 0, 0, 0};
  EXPECT_NE(h264::ParseAvcTag(otherCodec, sizeof otherCodec, &tag), nullptr);
  // A command tag is accepted with only two bytes, so its frame type has to be looked at before
  // the five-byte header is demanded.
  const std::uint8_t command[] = {0x57, 0};
  ASSERT_EQ(h264::ParseAvcTag(command, sizeof command, &tag), nullptr);
  EXPECT_EQ(tag.frameType, h264::kCommandFrameType);
}

// The sequence header and the first picture tag of a small libx264 stream.
struct StreamParts {
  Bytes record;   // the configuration record
  Bytes picture;  // the payload of the first picture tag
};

StreamParts PartsOf(const h264fixture::Options& o) {
  h264fixture::Fixture f;
  // Fatal assertions cannot be used in a function that returns a value, so a failed fixture is
  // recorded here and the function goes on with whatever tags there are.
  EXPECT_EQ(h264fixture::MakeFixture(o, &f), "");
  StreamParts parts;
  for (const auto& tag : h264test::VideoTagsOf(f.file)) {
    // Keeps both the read of the second byte and the begin() + 5 below within the data.
    if (tag.data.size() < 5) continue;
    // The second byte is the packet type: 0 for a configuration record, 1 for picture data. The
    // empty() tests keep the first of each and ignore later ones.
    if (tag.data[1] == 0 && parts.record.empty()) parts.record.assign(tag.data.begin() + 5, tag.data.end());
    if (tag.data[1] == 1 && parts.picture.empty()) parts.picture.assign(tag.data.begin() + 5, tag.data.end());
  }
  return parts;
}

h264fixture::Options SmallStream(int width, int height) {
  h264fixture::Options o;
  o.segments = {{width, height, 2}};
  o.workFolder = std::filesystem::temp_directory_path().string();
  return o;
}

TEST(AvcConfig, RecordOfAnEncoderStream) {
  const StreamParts parts = PartsOf(SmallStream(64, 48));
  h264::AvcConfig config;
  ASSERT_EQ(h264::ParseAvcConfig(parts.record.data(), parts.record.size(), &config), nullptr);
  EXPECT_EQ(config.lengthSize, 4);
  ASSERT_EQ(config.sequenceSets.size(), 1u);
  ASSERT_EQ(config.pictureSets.size(), 1u);
  EXPECT_EQ(config.sequenceSets[0][0] & 0x1F, h264::kNalSps);
  EXPECT_EQ(config.pictureSets[0][0] & 0x1F, h264::kNalPps);
  // Cut anywhere before its end, a record is refused (and nothing is read beyond the cut).
  for (size_t n = 0; n < parts.record.size(); ++n) {
    // Each cut gets a buffer of its own, so reading too far would leave that buffer instead of
    // quietly finding the rest of the record. The loop starts with an empty record.
    const Bytes cut(parts.record.begin(), parts.record.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(h264::ParseAvcConfig(cut.data(), cut.size(), &config), nullptr) << n;
  }
  Bytes badVersion = parts.record;
  badVersion[0] = 2;
  EXPECT_NE(h264::ParseAvcConfig(badVersion.data(), badVersion.size(), &config), nullptr);
  Bytes threeByteLengths = parts.record;
  // The low two bits hold the length size minus one, so 0xFE means 2 + 1 = 3 bytes. Only 1, 2 and
  // 4 are valid sizes.
  threeByteLengths[4] = 0xFE;
  EXPECT_NE(h264::ParseAvcConfig(threeByteLengths.data(), threeByteLengths.size(), &config), nullptr);
}

TEST(NalUnits, SplitsByEachLengthSize) {
  const Bytes a = {0x65, 1, 2, 3};
  const Bytes b = {0x41, 9};
  for (int lengthSize : {1, 2, 4}) {
    Bytes payload = flvwriter::AvcUnits({a, {}, b}, lengthSize);  // the empty unit is skipped
    std::vector<h264::NalUnit> units;
    ASSERT_EQ(h264::SplitNalUnits(payload.data(), payload.size(), lengthSize, &units), nullptr) << lengthSize;
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].type(), h264::kNalIdrSlice);
    EXPECT_EQ(units[0].size, 4u);
    EXPECT_EQ(units[1].type(), h264::kNalNonIdrSlice);
    std::vector<std::uint8_t> stream;
    for (const auto& u : units) h264::AppendAnnexB(u, &stream);
    EXPECT_EQ(stream, (Bytes{0, 0, 0, 1, 0x65, 1, 2, 3, 0, 0, 0, 1, 0x41, 9}));
    // A length past the end, or cut inside a length field, refuses the payload.
    payload.pop_back();
    // The last length field still says 2 while one byte of that unit is left, whichever length
    // size is in use.
    EXPECT_NE(h264::SplitNalUnits(payload.data(), payload.size(), lengthSize, &units), nullptr);
  }
  // 0xE5 is the IDR slice header 0x65 with the top bit set, a bit that must be zero in every unit
  // header.
  const Bytes forbidden = flvwriter::AvcUnits({{0xE5, 1}}, 4);
  std::vector<h264::NalUnit> units;
  EXPECT_NE(h264::SplitNalUnits(forbidden.data(), forbidden.size(), 4, &units), nullptr);
}

TEST(NalUnits, RandomAccessOnlyAtIdrPictures) {
  const Bytes idr = flvwriter::AvcUnits({{0x09, 0xF0}, {0x06, 0x05, 1, 0xAA, 0x80}, {0x65, 0x88}}, 4);
  auto info = h264::ExamineRandomAccess(idr.data(), idr.size(), 4);
  EXPECT_TRUE(info.sliceSeen);
  EXPECT_TRUE(info.idr);
  // An intra picture after a recovery point message (recovery_frame_cnt 0) is no start.
  const Bytes recovery = flvwriter::AvcUnits({{0x06, 0x06, 0x01, 0x84, 0x80}, {0x41, 0x9A}}, 4);
  info = h264::ExamineRandomAccess(recovery.data(), recovery.size(), 4);
  EXPECT_TRUE(info.sliceSeen);
  EXPECT_FALSE(info.idr);
  // Leading bytes that end before the first slice tell nothing.
  EXPECT_FALSE(h264::ExamineRandomAccess(idr.data(), 12, 4).sliceSeen);
  EXPECT_FALSE(h264::ExamineRandomAccess(idr.data(), 12, 4).wholePayload);
  // Units without a slice, all of them seen: no picture.
  const Bytes setsOnly = flvwriter::AvcUnits({{0x67, 0x42}, {0x68, 0xCE}}, 4);
  info = h264::ExamineRandomAccess(setsOnly.data(), setsOnly.size(), 4);
  EXPECT_FALSE(info.sliceSeen);
  // This flag separates a payload that has no picture from one whose visible part was too short to
  // tell; sliceSeen is false in both.
  EXPECT_TRUE(info.wholePayload);
}

h264::SequenceParameters SpsOf(const h264fixture::Options& o) {
  const StreamParts parts = PartsOf(o);
  h264::AvcConfig config;
  EXPECT_EQ(h264::ParseAvcConfig(parts.record.data(), parts.record.size(), &config), nullptr);
  h264::SequenceParameters sps;
  // Without this return, a record that failed to parse would lead to indexing an empty list below.
  if (config.sequenceSets.empty()) return sps;
  const auto& unit = config.sequenceSets[0];
  EXPECT_EQ(h264::ParseSequenceParameters(unit.data(), unit.size(), &sps), nullptr);
  // Cut short, the unit is refused.
  for (size_t n = 0; n + 2 < unit.size(); ++n) {
    h264::SequenceParameters cut;
    EXPECT_NE(h264::ParseSequenceParameters(unit.data(), n, &cut), nullptr) << n;
  }
  return sps;
}

TEST(SequenceParameters, SizeIsTheCodedSizeMinusCropping) {
  const auto sps = SpsOf(SmallStream(100, 58));
  // Coded sizes are whole 16-sample macroblocks: 100 rounds up to 7 * 16 = 112 and 58 to 4 * 16 =
  // 64. Cropping takes off the extra 12 columns and 6 rows.
  EXPECT_EQ(sps.codedWidth, 112u);
  EXPECT_EQ(sps.codedHeight, 64u);
  EXPECT_EQ(sps.width, 100u);
  EXPECT_EQ(sps.height, 58u);
  EXPECT_EQ(sps.profile, 100);
  EXPECT_EQ(h264::UnsupportedFeature(sps), nullptr);
}

TEST(SequenceParameters, AspectAndColourFromTheVui) {
  h264fixture::Options o = SmallStream(64, 48);
  o.sarWidth = 40;
  o.sarHeight = 33;
  o.colourMatrix = 1;
  o.fullRange = true;
  const auto sps = SpsOf(o);
  EXPECT_EQ(sps.sarWidth, 40u);
  EXPECT_EQ(sps.sarHeight, 33u);
  const picture::ColourSpace space = h264::ColourSpaceOf(sps);
  EXPECT_EQ(space.matrix, picture::ColourMatrix::Bt709);
  EXPECT_TRUE(space.fullRange);
  o.colourMatrix = 6;  // SMPTE 170M: BT.601
  o.fullRange = false;
  // SpsOf encodes a new stream on each call, so the options changed above take effect here.
  EXPECT_EQ(h264::ColourSpaceOf(SpsOf(o)), picture::kBt601VideoRange);
}

TEST(SequenceParameters, WithoutAColourSignalTheHeightDecides) {
  h264::SequenceParameters sps;
  // 719 and 720 lie on either side of the limit: below 720 lines BT.601 is assumed, from 720 on
  // BT.709.
  sps.height = 719;
  EXPECT_EQ(h264::ColourSpaceOf(sps), picture::kBt601VideoRange);
  sps.height = 720;
  EXPECT_EQ(h264::ColourSpaceOf(sps), (picture::ColourSpace{picture::ColourMatrix::Bt709, false}));
  // From a stream: 32x720 pictures, nothing signalled.
  EXPECT_EQ(h264::ColourSpaceOf(SpsOf(SmallStream(32, 720))).matrix, picture::ColourMatrix::Bt709);
  // A signalled range without a matrix keeps the height's matrix.
  sps.colourSignalled = true;
  sps.fullRange = true;
  // The height is still 720 from above, so the matrix stays BT.709 and only the range changes.
  EXPECT_EQ(h264::ColourSpaceOf(sps), (picture::ColourSpace{picture::ColourMatrix::Bt709, true}));
}

TEST(SequenceParameters, RefusedFeaturesHaveReasons) {
  h264fixture::Options o = SmallStream(64, 48);
  o.interlaced = true;
  EXPECT_NE(h264::UnsupportedFeature(SpsOf(o)), nullptr);
  // Each feature is switched off before the next is tried, so a refusal can only come from the one
  // under test. SpsOf also expects these sets to parse, which leaves the refusal to
  // UnsupportedFeature alone.
  o.interlaced = false;
  o.chroma422 = true;
  const auto sps422 = SpsOf(o);
  // Chroma format 2 is 4:2:2, with chroma at half width but full height.
  EXPECT_EQ(sps422.chromaFormat, 2u);
  EXPECT_NE(h264::UnsupportedFeature(sps422), nullptr);
  o.chroma422 = false;
  o.bitDepth = 10;
  const auto sps10 = SpsOf(o);
  // The field holds the depth itself, although the stream codes it as an offset from 8.
  EXPECT_EQ(sps10.bitDepthLuma, 10u);
  EXPECT_NE(h264::UnsupportedFeature(sps10), nullptr);
}

}  // namespace
