// Frame header: rejection rules, field layouts, filter fields and geometry.
#include <gtest/gtest.h>

#include <memory>

#include "payload_builder.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6/header.h"

namespace {

using namespace vp6;
using vp6test::KeyHeaderFields;

// Lets unique_ptr release a decoder through DestroyDecoder at the end of a test, also when an
// ASSERT returns early.
struct DecoderDeleter {
  void operator()(Vp6Decoder* d) const { DestroyDecoder(d); }
};
using DecoderPtr = std::unique_ptr<Vp6Decoder, DecoderDeleter>;

// Width and height start at -1 and are passed on whatever the result is, so a caller that wants
// them must look at the result first.
vp6::Vp6Result Probe(Vp6Decoder* d, const std::vector<std::uint8_t>& payload, std::int32_t* w = nullptr,
                     std::int32_t* h = nullptr) {
  std::int32_t width = -1, height = -1;
  const vp6::Vp6Result result =
      ProbeDimensions(d, payload.data(), static_cast<std::uint32_t>(payload.size()), &width, &height);
  if (w) *w = width;
  if (h) *h = height;
  return result;
}

struct RejectionCase {
  const char* name;
  KeyHeaderFields fields;
  vp6::Vp6Reason reason;  // None: accepted
};

// Keeps the table below to the four fields it varies; the remaining header fields stay at their
// defaults.
KeyHeaderFields With(int version, int reserved, int rows, int columns) {
  KeyHeaderFields f;
  f.version = version;
  f.reservedBit = reserved;
  f.rows = rows;
  f.columns = columns;
  return f;
}

// Each case needs a decoder of its own, because the size check depends on the current size. A new
// decoder has size 0 x 0, so a 0 x 0 key frame brings no new size and passes, while 0 x 11 does
// and is refused.
TEST(FrameHeader, KeyFrameRejectionTable) {
  const RejectionCase cases[] = {
      {"version 8", With(8, 0, 9, 11), vp6::Vp6Reason::None},
      {"version 6", With(6, 0, 9, 11), vp6::Vp6Reason::None},
      {"version 0", With(0, 0, 9, 11), vp6::Vp6Reason::None},
      {"version 9", With(9, 0, 9, 11), vp6::Vp6Reason::VersionAboveEight},
      {"version 31", With(31, 0, 9, 11), vp6::Vp6Reason::VersionAboveEight},
      {"reserved bit set", With(8, 1, 9, 11), vp6::Vp6Reason::ReservedBitSet},
      {"zero rows, new size", With(8, 0, 0, 11), vp6::Vp6Reason::ZeroSize},
      {"zero columns, new size", With(8, 0, 9, 0), vp6::Vp6Reason::ZeroSize},
      {"zero size on a fresh decoder", With(8, 0, 0, 0), vp6::Vp6Reason::None},
  };
  for (const RejectionCase& c : cases) {
    DecoderPtr d(CreateDecoder());
    ASSERT_TRUE(d);
    std::int32_t w, h;
    const vp6::Vp6Result result = Probe(d.get(), vp6test::KeyFramePayload(c.fields), &w, &h);
    const bool accepted = c.reason == vp6::Vp6Reason::None;
    // The same payload fault is reported as ProbeRejected by ProbeDimensions and as
    // PayloadRejected by DecodePayload; the detailed cause is read through LastReason.
    EXPECT_EQ(result, accepted ? vp6::Vp6Result::Ok : vp6::Vp6Result::ProbeRejected) << c.name;
    EXPECT_EQ(LastReason(d.get()), c.reason) << c.name;
    if (accepted) {
      // The header counts macroblocks, so 11 columns give a width of 176 and 9 rows a height of
      // 144.
      EXPECT_EQ(w, c.fields.columns * 16) << c.name;
      EXPECT_EQ(h, c.fields.rows * 16) << c.name;
    } else {
      // A rejected header must not leave a half-applied size behind; on a new decoder the count
      // therefore stays 0.
      EXPECT_EQ(DecoderState(d.get())->blocksAcross, 0) << c.name << ": geometry must stay unchanged";
    }
  }
}

TEST(FrameHeader, FixedFieldsPastThePayloadAreRejectedWithTheirReason) {
  KeyHeaderFields f;
  f.profile = 0;  // with the partition offset the key frame's fixed fields take 4 bytes
  const auto payload = vp6test::KeyFramePayload(f);
  // Length 1 ends after the first header byte, and length 3 ends in the middle of the two-byte
  // partition offset.
  for (const std::size_t length : {std::size_t{1}, std::size_t{3}}) {
    DecoderPtr d(CreateDecoder());
    // The cut payload is a vector of its own, so a read past its end leaves the allocation instead
    // of finding the remaining header bytes.
    const std::vector<std::uint8_t> cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Probe(d.get(), cut), vp6::Vp6Result::ProbeRejected) << length;
    EXPECT_EQ(LastReason(d.get()), vp6::Vp6Reason::HeaderPastPayload) << length;
    EXPECT_STREQ(Describe(LastReason(d.get())), "header runs past the payload");
  }
}

// An inter frame relies on the size and models of an earlier key frame, so both the probe and the
// decode refuse it on a new decoder.
TEST(FrameHeader, InterFrameBeforeAnyKeyFrameIsRejected) {
  DecoderPtr d(CreateDecoder());
  vp6test::BoolEncoder e;
  const auto payload = vp6test::Concatenate(vp6test::InterFrameHeader({}, 3, 8, e), e);
  EXPECT_EQ(Probe(d.get(), payload), vp6::Vp6Result::ProbeRejected);
  EXPECT_EQ(LastReason(d.get()), vp6::Vp6Reason::NoKeyFrameYet);
  EXPECT_EQ(DecodePayload(d.get(), payload.data(), static_cast<std::uint32_t>(payload.size())),
            vp6::Vp6Result::PayloadRejected);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 0, 0), vp6::Vp6Result::PayloadRejected);
  // GetFrame replaces the stored reason with its own, so the cause of a failed decode has to be
  // read before the next call.
  EXPECT_EQ(LastReason(d.get()), vp6::Vp6Reason::NoAcceptedPayload);
}

TEST(FrameHeader, ProfileZeroCarriesThePartitionOffsetAndStartsTheBooleanPartAtByte4) {
  DecoderPtr d(CreateDecoder());
  KeyHeaderFields f;
  f.profile = 0;
  f.separated = 0;
  f.partitionOffset = 0x1234;
  const auto payload = vp6test::KeyFramePayload(f);
  ASSERT_EQ(Probe(d.get(), payload), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.partitionOffset, 0x1234u);
  // Two header bytes and two offset bytes come before the boolean-coded part.
  EXPECT_EQ(s.boolDecoder.start, s.bitReader.data + 4);
}

TEST(FrameHeader, NonZeroProfileWithoutSeparationHasNoOffsetAndStartsAtByte2) {
  DecoderPtr d(CreateDecoder());
  KeyHeaderFields f;
  // The offset is present when the profile is 0 or the partitions are separated. Neither holds
  // here, so the boolean part follows the first two bytes directly.
  f.profile = 2;
  f.separated = 0;
  const auto payload = vp6test::KeyFramePayload(f);
  ASSERT_EQ(Probe(d.get(), payload), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.boolDecoder.start, s.bitReader.data + 2);
  EXPECT_EQ(s.filterMode, 1u);
}

// The same coded fields are stored differently by version. Below 8 the threshold is scaled, 5 * 32
// = 160, and the selection becomes 16 instead of the 9 given here; version 8 keeps both as coded.
TEST(FrameHeader, AdaptiveFilterFieldsByVersion) {
  struct Case {
    int version;
    std::int32_t threshold;
    std::uint32_t selection;
  };
  for (const Case c : {Case{7, 5 * 32, 16}, Case{8, 5, 9}}) {
    DecoderPtr d(CreateDecoder());
    KeyHeaderFields f;
    f.version = c.version;
    f.adaptive = true;
    f.varianceThreshold = 5;
    f.vectorLengthCode = 6;
    f.filterSelection = 9;
    ASSERT_EQ(Probe(d.get(), vp6test::KeyFramePayload(f)), vp6::Vp6Result::Ok);
    const Vp6DecoderState& s = *DecoderState(d.get());
    EXPECT_EQ(s.filterMode, 2u);
    EXPECT_EQ(s.varianceThreshold, c.threshold) << "version " << c.version;
    EXPECT_EQ(s.vectorLengthCode, 6u);
    EXPECT_EQ(s.filterSelection, c.selection) << "version " << c.version;
  }
}

// Both headers go through one decoder, because the filter fields live in its state. An inter
// header that does not carry them must leave them as the key frame set them.
TEST(FrameHeader, InterFrameWithoutFilterFieldsKeepsThePreviousOnes) {
  DecoderPtr d(CreateDecoder());
  KeyHeaderFields f;
  f.adaptive = true;
  f.varianceThreshold = 17;
  f.vectorLengthCode = 3;
  f.filterSelection = 12;
  ASSERT_EQ(Probe(d.get(), vp6test::KeyFramePayload(f)), vp6::Vp6Result::Ok);
  vp6test::InterHeaderFields inter;
  // Nonzero values show that the inter header was really parsed, so the unchanged filter fields
  // below are not just the effect of a skipped header.
  inter.interFilterBits = 3;
  inter.goldenRefresh = 1;
  vp6test::BoolEncoder e;
  const auto payload = vp6test::Concatenate(vp6test::InterFrameHeader(inter, 3, 8, e), e);
  ASSERT_EQ(Probe(d.get(), payload), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.goldenRefresh, 1u);
  EXPECT_EQ(s.interFilterBits, 3u);
  EXPECT_EQ(s.filterMode, 2u);
  EXPECT_EQ(s.varianceThreshold, 17);
  EXPECT_EQ(s.vectorLengthCode, 3u);
  EXPECT_EQ(s.filterSelection, 12u);
}

TEST(FrameHeader, GeometryOf176x144) {
  DecoderPtr d(CreateDecoder());
  ASSERT_EQ(Probe(d.get(), vp6test::KeyFramePayload({})), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.width, 176);
  EXPECT_EQ(s.height, 144);
  // 176 pixels plus 2 * 48 of luma border.
  EXPECT_EQ(s.lumaStride, 272);
  // Chroma needs 88 + 2 * 24 = 136 bytes in a row; the stride is 8 bytes larger.
  EXPECT_EQ(s.chromaStride, 144);
  // 11 picture columns and three border columns on either side; the rows follow as 9 + 6 = 15.
  EXPECT_EQ(s.borderedColumns, 17);
  EXPECT_EQ(s.borderedRows, 15);
  // The luma stride times 144 + 2 * 48 = 240 rows, border included.
  EXPECT_EQ(s.lumaRegion, 272 * 240);
  // A macroblock spans 64 vector units, so these limits are bordered sizes in vector units plus a
  // fixed offset: 1464 here and 952 for yMax.
  EXPECT_EQ(s.xMax, 17 * 64 + 376);
  EXPECT_EQ(s.yMax, 15 * 64 - 8);
  EXPECT_EQ(s.previousFrame->lumaStride, 272);
  EXPECT_EQ(s.previousFrame->chromaStride, 144);
  // The U region follows the luma region in the same buffer. Its first picture pixel lies 24
  // border rows down and 24 pixels in.
  EXPECT_EQ(s.previousFrame->uPlane, s.previousFrame->buffer + s.lumaRegion + 144 * 24 + 24);
  EXPECT_EQ(s.previousFrame->vPlane - s.previousFrame->buffer, s.vRegionOffset + 144 * 24 + 24);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.previousFrame->buffer) % 32, 0u);
}

// A key frame of the current size must not reallocate, which is checked by comparing addresses
// from before and after the second probe.
TEST(FrameHeader, SameSizeKeyFrameKeepsEveryBuffer) {
  DecoderPtr d(CreateDecoder());
  ASSERT_EQ(Probe(d.get(), vp6test::KeyFramePayload({})), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  const YuvFrame* golden = s.goldenFrame;
  const std::uint8_t* map = s.modeMap;
  ASSERT_EQ(Probe(d.get(), vp6test::KeyFramePayload({})), vp6::Vp6Result::Ok);
  EXPECT_EQ(s.goldenFrame, golden);
  EXPECT_EQ(s.modeMap, map);
}

}  // namespace
