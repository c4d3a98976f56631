// Frame buffers: border extension, and prediction reads at the vector limits
// staying inside the allocations (checked by the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>

#include "test_decoder.h"
#include "vp6/block/reconstruct.h"
#include "vp6/frame_driver.h"
#include "vp6/frames.h"
#include "vp6/macroblock.h"
#include "vp6enc/writer/encoder.h"

namespace {

using namespace vp6;

// The luma border is 48 pixels wide and the chroma border 24. The plane pointers address the first
// picture pixel, so negative offsets reach the border above and to the left.
TEST(Frames, BordersRepeatTheEdgePixels) {
  YuvFrame* frame = CreateFrame(32, 16, false);
  ASSERT_NE(frame, nullptr);
  // Values wrap at 256, but the outer rows stay distinct: row 0 holds 0 to 31 and row 15 holds 224
  // to 255.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) frame->lumaPlane[y * frame->lumaStride + x] = static_cast<std::uint8_t>(y * 32 + x);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      frame->uPlane[y * frame->chromaStride + x] = static_cast<std::uint8_t>(3 * x + y);
      frame->vPlane[y * frame->chromaStride + x] = static_cast<std::uint8_t>(200 - x - y);
    }
  ExtendBorders(*frame, false);
  const std::uint8_t* y0 = frame->lumaPlane;
  const int s = frame->lumaStride;
  for (int y = -48; y < 16 + 48; ++y) {
    // Clamping finds the edge pixel a border position must repeat: row -48 maps to 0 and row 63 to
    // 15.
    const int row = std::clamp(y, 0, 15);
    for (int x = -48; x < 32 + 48; ++x) ASSERT_EQ(y0[y * s + x], y0[row * s + std::clamp(x, 0, 31)]) << x << "," << y;
  }
  const int cs = frame->chromaStride;
  for (int y = -24; y < 8 + 24; ++y)
    for (int x = -24; x < 16 + 24; ++x) {
      ASSERT_EQ(frame->uPlane[y * cs + x], frame->uPlane[std::clamp(y, 0, 7) * cs + std::clamp(x, 0, 15)]);
      ASSERT_EQ(frame->vPlane[y * cs + x], frame->vPlane[std::clamp(y, 0, 7) * cs + std::clamp(x, 0, 15)]);
    }
  YuvFrame* copy = CreateFrame(32, 16, false);
  ASSERT_NE(copy, nullptr);
  CopyFrame(*frame, *copy, false);
  // CopyFrame has to carry the borders too. The far top left luma pixel and the far bottom right V
  // pixel stand for them; both frames have the same size, so one stride serves for both.
  EXPECT_EQ(copy->lumaPlane[-48 * s - 48], y0[0]);
  EXPECT_EQ(copy->vPlane[(8 + 23) * cs + 16 + 23], frame->vPlane[7 * cs + 15]);
  DestroyFrame(copy);
  DestroyFrame(frame);
}

TEST(Frames, LumaOnlyFramesHaveNoChroma) {
  YuvFrame* frame = CreateFrame(48, 32, true);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->uPlane, nullptr);
  EXPECT_EQ(frame->vPlane, nullptr);
  // 48 pixels plus 2 * 48 of border.
  EXPECT_EQ(frame->lumaStride, 144);
  DestroyFrame(frame);
}

// Runs random streams with wide vectors through the decoder under four filter settings. Pictures
// are not compared: the calls must succeed, and a read outside a buffer is left to the sanitizer.
TEST(Frames, VectorsAtTheLimitsReadInsideTheFrameBuffers) {
  for (int loopFilter : {0, 2}) {
    for (int filterMode : {0, 1}) {
      vp6writer::EncoderConfig config;
      config.randomSyntax = true;
      config.randomWideVectors = true;
      config.loopFilter = loopFilter;
      config.filterMode = filterMode;
      // Gives the four combinations the distinct seeds 7 to 10.
      config.seed = static_cast<std::uint32_t>(7 + loopFilter + filterMode);
      std::vector<vp6writer::Picture> pictures;
      for (int i = 0; i < 8; ++i) pictures.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, 48, 32, i));
      const std::vector<vp6writer::Payload> stream = vp6writer::EncodeSequence(config, pictures, 30);
      vp6test::DecoderPtr d(CreateDecoder());
      for (const vp6writer::Payload& p : stream) {
        ASSERT_EQ(DecodePayload(d.get(), p.data(), static_cast<std::uint32_t>(p.size())), vp6::Vp6Result::Ok);
        ASSERT_EQ(GetFrame(d.get(), nullptr, 48, 32), vp6::Vp6Result::Ok);
      }
    }
  }
}

// The extreme vectors the limits accept, at the four corner macroblocks, with
// the loop-filtered window on and off: every fetch stays inside the buffers.
TEST(Frames, ExtremeVectorsAtTheCornersReadInsideTheFrameBuffers) {
  for (bool lumaOnly : {false, true}) {
    vp6test::DecoderPtr d(CreateDecoder());
    // Set before the key frame is decoded, since the frame buffers are allocated during that call
    // and their chroma planes depend on it.
    if (lumaOnly) DecoderState(d.get())->lumaOnly = 1;
    vp6test::KeyHeaderFields f;
    f.rows = 2;
    f.columns = 3;
    const auto key = vp6test::KeyFramePayload(f);
    ASSERT_EQ(DecodePayload(d.get(), key.data(), static_cast<std::uint32_t>(key.size())), vp6::Vp6Result::Ok);
    Vp6DecoderState& s = *DecoderState(d.get());
    // Written straight into the state after the key frame, whose header would otherwise decide
    // these filter fields.
    s.profile = 3;
    s.filterMode = 1;
    s.filterSelection = 3;
    // Three border rows follow the picture, so the last picture row is 8 - 4 = 4; likewise the
    // last column is 9 - 4 = 5.
    const int lastRow = s.borderedRows - 4;
    const int lastColumn = s.borderedColumns - 4;
    struct Corner {
      int row, column;
      std::int16_t x, y;
    };
    // The first four are the outermost accepted vectors of their corners. The last two lie one or
    // two units further in, which adds odd values where -376 and -184 are multiples of eight.
    const Corner corners[] = {{3, 3, -376, -184},      {3, lastColumn, 375, -184},
                              {lastRow, 3, -376, 183}, {lastRow, lastColumn, 375, 183},
                              {3, 3, -375, -183},      {lastRow, lastColumn, 373, 181}};
    for (std::uint32_t loopFilter : {0u, 2u}) {
      s.interFilterBits = loopFilter;
      for (const Corner& c : corners) {
        // The contexts start at column 3 of the row, so reaching another column takes one advance
        // for each macroblock in between.
        PointBlockContextsAtRow(s, c.row);
        for (int column = 3; column < c.column; ++column) AdvanceBlockContexts(s);
        s.currentMode = InterNearestPrevious;
        for (int b = 0; b < 6; ++b) {
          BlockContext& block = s.blocks[b];
          // Four equal luma vectors sum to 4 * c.x, and a quarter of that is c.x again, so chroma
          // gets the same extreme vector.
          block.vectorX = b < 4 ? c.x : ChromaFromLumaSum(4 * c.x);
          block.vectorY = b < 4 ? c.y : ChromaFromLumaSum(4 * c.y);
          // A zero residual leaves the predicted pixels as the result, which keeps the test on the
          // prediction reads.
          std::fill(block.residual, block.residual + 64, std::int16_t{0});
        }
        // Blocks 4 and 5 are chroma and have no planes to write to in a luma-only frame.
        for (int b = 0; b < (lumaOnly ? 4 : 6); ++b) ReconstructBlock(s, b);
      }
    }
  }
}

}  // namespace
