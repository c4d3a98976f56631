// The instance operations: results before and after accepted payloads,
// cropping, timing statistics with an injected clock, alpha linking.
#include <gtest/gtest.h>

#include <filesystem>

#include "stream_input.h"
#include "test_decoder.h"

namespace {

using namespace vp6;

// Counter state shared by the timing test. FakeCounter returns gTicks and then adds gStep, so two
// successive reads differ by exactly gStep ticks.
std::uint64_t gTicks = 0;
std::uint64_t gStep = 0;
std::uint64_t FakeCounter() {
  const std::uint64_t now = gTicks;
  gTicks += gStep;
  return now;
}

vp6::Vp6Result Decode(Vp6Decoder* d, const std::vector<std::uint8_t>& p) {
  return DecodePayload(d, p.data(), static_cast<std::uint32_t>(p.size()));
}

// A successful probe is not enough for GetFrame; a payload has to be decoded first. After that the
// requested size may be smaller than the picture, which crops it, but not larger.
TEST(DecoderApi, GetFrameFailsUntilAPayloadIsAccepted) {
  vp6test::DecoderPtr d(CreateDecoder());
  EXPECT_EQ(GetFrame(d.get(), nullptr, 0, 0), vp6::Vp6Result::PayloadRejected);
  const auto key = vp6test::KeyFramePayload({});
  std::int32_t w, h;
  ASSERT_EQ(ProbeDimensions(d.get(), key.data(), static_cast<std::uint32_t>(key.size()), &w, &h), vp6::Vp6Result::Ok);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 16, 16), vp6::Vp6Result::PayloadRejected);
  ASSERT_EQ(Decode(d.get(), key), vp6::Vp6Result::Ok);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
  EXPECT_NE(LastOutputPlanes(d.get()).luma, nullptr);
  // One column more than the 176 decoded ones is refused, and the refusal also clears the planes
  // of the earlier successful call.
  EXPECT_EQ(GetFrame(d.get(), nullptr, 177, 144), vp6::Vp6Result::PayloadRejected);
  EXPECT_EQ(LastOutputPlanes(d.get()).luma, nullptr);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 140), vp6::Vp6Result::Ok);
  EXPECT_EQ(LastOutputPlanes(d.get()).height, 140);
}

// The picture of the first key frame is not handed out after a failed decode, although it had been
// accepted. Decoding the same key frame again makes GetFrame succeed.
TEST(DecoderApi, RejectedPayloadBlocksGetFrameUntilTheNextAcceptedOne) {
  vp6test::DecoderPtr d(CreateDecoder());
  const auto key = vp6test::KeyFramePayload({});
  ASSERT_EQ(Decode(d.get(), key), vp6::Vp6Result::Ok);
  vp6test::KeyHeaderFields bad;
  bad.version = 9;
  EXPECT_EQ(Decode(d.get(), vp6test::KeyFramePayload(bad)), vp6::Vp6Result::PayloadRejected);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::PayloadRejected);
  ASSERT_EQ(Decode(d.get(), key), vp6::Vp6Result::Ok);
  EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
}

TEST(DecoderApi, TimingStatisticsFollowTheInjectedClock) {
  DecoderSettings settings;
  settings.readCounter = FakeCounter;
  // 1000 ticks per second make one tick a millisecond, so a step of 8 is read as 0.008 s.
  settings.counterFrequency = 1000;
  vp6test::DecoderPtr d(CreateDecoder(settings));
  const auto key = vp6test::KeyFramePayload({});
  gStep = 8;
  ASSERT_EQ(Decode(d.get(), key), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_DOUBLE_EQ(s.lastDecodeTime, 0.008);
  EXPECT_DOUBLE_EQ(s.meanDecodeTime, 0.008);
  gStep = 16;
  ASSERT_EQ(Decode(d.get(), key), vp6::Vp6Result::Ok);
  EXPECT_DOUBLE_EQ(s.lastDecodeTime, 0.016);
  // The first time is taken over as the mean; later ones count for one eighth: (8 * 7 + 16) / 8 =
  // 9 ms.
  EXPECT_DOUBLE_EQ(s.meanDecodeTime, (0.008 * 7 + 0.016) / 8);
  // Changed after both decodes, so the 2 ms can only come from the counter reads inside GetFrame.
  gStep = 2;
  ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
  // D = 16 ms is below the band (S = D), so the level comes from A = 9 ms: A + A / 2 is below
  // 18.2 ms, level 4, and its post-processing time is measured.
  EXPECT_EQ(s.postProcLevel, 4u);
  EXPECT_DOUBLE_EQ(s.meanPostTime[4], 0.002);
  EXPECT_EQ(s.quantiserAverage, 20u);
}

TEST(DecoderApi, ProbeClearsTheOutputButNotTheAlphaPlane) {
  vp6test::DecoderPtr picture(CreateDecoder());
  vp6test::DecoderPtr alpha(CreateDecoder());
  const auto key = vp6test::KeyFramePayload({});
  ASSERT_EQ(Decode(alpha.get(), key), vp6::Vp6Result::Ok);
  // The alpha decoder needs an output before it is linked, because the picture decoder's alpha
  // plane is compared with the luma plane of that output.
  ASSERT_EQ(GetFrame(alpha.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
  LinkAlpha(picture.get(), alpha.get());
  EXPECT_EQ(DecoderState(alpha.get())->lumaOnly, 1);
  EXPECT_EQ(picture->planes[AlphaPlane], LastOutputPlanes(alpha.get()).luma);
  // 176 pixels plus a border of 48 on both sides.
  EXPECT_EQ(picture->alphaStride, 272);
  std::int32_t w, h;
  ASSERT_EQ(ProbeDimensions(picture.get(), key.data(), static_cast<std::uint32_t>(key.size()), &w, &h),
            vp6::Vp6Result::Ok);
  EXPECT_NE(picture->planes[AlphaPlane], nullptr);
}

// Copies the visible pixels row by row and skips the rest of the stride, so that later comparisons
// do not depend on border contents.
std::vector<std::uint8_t> CopyLuma(const DecodedPlanes& p) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < p.height; ++y)
    rows.insert(rows.end(), p.luma + y * p.lumaStride, p.luma + y * p.lumaStride + p.width);
  return rows;
}

// A key frame of a new size replaces every frame buffer; the planes handed out by the last
// GetFrame (decoded or post-processed) stay readable until the next GetFrame.
TEST(DecoderApi, PlanesHandedOutSurviveARedimensioningUntilTheNextGetFrame) {
  // Level 0 hands out the decoded frame itself and level 3 a post-processed one; both kinds of
  // buffer have to outlive the size change.
  for (const int level : {0, 3}) {
    SCOPED_TRACE(level);
    vp6test::DecoderPtr d(CreateDecoder());
    SetFixedPostProcLevel(d.get(), level);
    ASSERT_EQ(Decode(d.get(), vp6test::KeyFramePayloadOfSize(9, 11)), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
    // This copies the plane pointers, not the pixels. The pixels are saved separately in picture,
    // so that reading through the old pointers later can be checked against them.
    const DecodedPlanes before = LastOutputPlanes(d.get());
    const std::vector<std::uint8_t> picture = CopyLuma(before);
    // Arguments are rows, then columns, in macroblocks: this is 320 x 240, and the next one is 64
    // x 96.
    ASSERT_EQ(Decode(d.get(), vp6test::KeyFramePayloadOfSize(15, 20)), vp6::Vp6Result::Ok);
    ASSERT_EQ(Decode(d.get(), vp6test::KeyFramePayloadOfSize(6, 4)),
              vp6::Vp6Result::Ok);  // twice before the next GetFrame
    EXPECT_EQ(CopyLuma(before), picture);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 64, 96), vp6::Vp6Result::Ok);
    EXPECT_NE(LastOutputPlanes(d.get()).luma, before.luma);
    // The old size no longer fits: the current picture is 64 x 96.
    EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::PayloadRejected);
  }
}

// An alpha decoder's frames allocated after LinkAlpha have no chroma: a BGRA request on it is
// refused instead of reading chroma that is not there.
TEST(DecoderApi, BgraRequestOnALumaOnlyFrameIsRefused) {
  vp6test::DecoderPtr picture(CreateDecoder());
  vp6test::DecoderPtr alpha(CreateDecoder());
  ASSERT_EQ(Decode(alpha.get(), vp6test::KeyFramePayloadOfSize(1, 1)), vp6::Vp6Result::Ok);
  ASSERT_EQ(GetFrame(alpha.get(), nullptr, 16, 16), vp6::Vp6Result::Ok);
  LinkAlpha(picture.get(), alpha.get());
  // The size has to change here: the 1 x 1 frames were allocated before LinkAlpha, and new buffers
  // are made for a new size.
  ASSERT_EQ(Decode(alpha.get(), vp6test::KeyFramePayloadOfSize(2, 2)),
            vp6::Vp6Result::Ok);  // re-dimensioned: luma-only frames
  // The fill value shows whether the refused call wrote to the caller's pixels.
  std::vector<std::uint32_t> pixels(32 * 32, 0x12345678u);
  const BgraOutputDesc desc{3, 32, 32, 0, 4 * 32, pixels.data()};
  EXPECT_EQ(GetFrame(alpha.get(), &desc, 32, 32), vp6::Vp6Result::OutputRefused);
  EXPECT_EQ(pixels[0], 0x12345678u);
  // Without a BGRA target no chroma is needed, so the same frame is still delivered.
  EXPECT_EQ(GetFrame(alpha.get(), nullptr, 32, 32), vp6::Vp6Result::Ok);
}

TEST(DecoderApi, DestroyAcceptsNull) { EXPECT_NO_FATAL_FAILURE(DestroyDecoder(nullptr)); }

}  // namespace
