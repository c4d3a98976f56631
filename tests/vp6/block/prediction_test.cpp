// Prediction build, filters, loop filter and reconstruction by mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "test_dsp.h"
#include "vp6/block/dequant.h"
#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction.h"
#include "vp6/block/prediction_filter.h"
#include "vp6/block/reconstruct.h"
#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"
#include "vp6/tables/filter_tables.h"

namespace vp6 {
namespace {

// The 8x8 block at (24, 24) has 24 pixels of plane above and to the left of it and 32 below and to
// the right. Vectors used in these tests must stay within that margin, including the two extra
// pixels that a filtered window takes on every side.
constexpr int32_t kStride = 64;
constexpr int32_t kRows = 64;
constexpr int32_t kOffset = 24 * kStride + 24;  // the block at row 24, column 24

// The members start at offsets 0, 128, 256 and 320, so aligning the struct to 32 bytes aligns each
// of them too. The scratch array holds a window of twelve rows with a row stride of 16.
struct alignas(32) BlockBuffers {
  int16_t coefficients[64];
  int16_t residual[64];
  uint8_t prediction[64];
  uint8_t scratch[12 * 16];
};

// A decoder state with three small planes of one stride and one block.
class PredictionFixture : public ::testing::Test {
 protected:
  // Builds one state whose pointers lead into members of the fixture. The quantiser of 20 set here
  // is also the one the loop filter tests have to pass to the reference filters.
  void SetUp() override {
    state = std::make_unique<Vp6DecoderState>();
    InitDequantRecord(dequant);
    RebuildDequantFactors(dequant, 20, 8);
    state->dequant = &dequant;
    state->dsp = &vp6test::Dsp();
    // The planes get their full size before their data pointers are stored. Later code must write
    // into them in place, since a reallocation would leave the state with stale pointers.
    for (auto* plane : {&previous, &golden, &current}) plane->assign(kStride * kRows, 0);
    state->previousBuffer = previous.data();
    state->goldenBuffer = golden.data();
    state->currentBuffer = current.data();
    // All six blocks share one set of buffers and one place in the plane, so a test can work on
    // one block at a time; a second prediction overwrites the first.
    for (int b = 0; b < 6; ++b) {
      BlockContext& c = state->blocks[b];
      c.coefficients = buffers.coefficients;
      c.residual = buffers.residual;
      c.prediction = buffers.prediction;
      c.predictionScratch = buffers.scratch;
      // Blocks 0 to 3 take vectors in quarter pixels, blocks 4 and 5 in eighths. Shift and mask
      // must match: 2 goes with 3, and 3 goes with 7.
      c.vectorShift = b < 4 ? 2 : 3;
      c.fractionMask = b < 4 ? 3 : 7;
      c.vectorRowStride = kStride;
      c.planeStride = kStride;
      c.blockOffset = kOffset;
    }
    // This is the same filter set that Filter uses by default; the comparisons with four taps
    // depend on the two being equal.
    state->filterSelection = 16;
  }
  // Pseudo-random but fixed texture.
  static void Texture(std::vector<uint8_t>& plane, uint32_t seed) {
    // The top byte of each step is used because the low bits of such a generator repeat after a
    // short period.
    for (auto& p : plane) {
      seed = seed * 1103515245u + 12345u;
      p = static_cast<uint8_t>(seed >> 24);
    }
  }
  // Sets the mode and vector, runs BuildPrediction and returns a copy of the 64 pixels, so results
  // of several calls can be compared although they share one buffer. The vector is in the block's
  // own unit, so 4 is a whole pixel for block 0 but half a pixel for block 4.
  std::vector<uint8_t> Predict(int block, int16_t vx, int16_t vy, uint8_t mode = InterDeltaPrevious) {
    state->currentMode = mode;
    state->blocks[block].vectorX = vx;
    state->blocks[block].vectorY = vy;
    BuildPrediction(*state, buffers.prediction, block, state->blocks);
    return {buffers.prediction, buffers.prediction + 64};
  }
  // Gives the expected pixels straight from the reference filter, bypassing the choices
  // BuildPrediction makes. The offset d leads to the second sample, and fx and fy are in eighths
  // for luma as well as chroma.
  std::vector<uint8_t> Filter(const std::vector<uint8_t>& plane, std::ptrdiff_t d, int fx, int fy, int fourTap,
                              int set = 16) {
    uint8_t out[64];
    const uint8_t* s = plane.data() + kOffset;
    PredictionFilterRef(s, s + d, out, kStride, fx, fy, fourTap, set);
    return {out, out + 64};
  }

  std::unique_ptr<Vp6DecoderState> state;
  DequantRecord dequant;
  BlockBuffers buffers{};
  std::vector<uint8_t> previous, golden, current;
};

TEST_F(PredictionFixture, LumaVectorMinusOneSamplesAQuarterPixelLeft) {
  for (int i = 0; i < kStride * kRows; ++i) previous[i] = static_cast<uint8_t>(4 * (i % kStride));  // ramp
  const auto p = Predict(0, -1, 0);
  // Base one pixel left, fraction 6/8 from it: (4(x-1) * 32 + 4x * 96 + 64) >> 7 = 4x - 1.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) ASSERT_EQ(p[i * 8 + j], 4 * (24 + j) - 1) << i << "," << j;
  }
}

TEST_F(PredictionFixture, WholePixelVectorIsAPlainCopy) {
  Texture(previous, 3);
  const auto p = Predict(1, 4, -8);  // one pixel right, two rows up
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) ASSERT_EQ(p[i * 8 + j], previous[kOffset + (i - 2) * kStride + j + 1]);
  }
}

TEST_F(PredictionFixture, GoldenModesReadTheGoldenFrame) {
  Texture(previous, 3);
  Texture(golden, 4);
  // The planes are filled from different seeds, so reading the wrong one would show. The vector of
  // 4 also proves that this mode applies motion, here one row down.
  const auto p = Predict(0, 0, 4, InterNearestGolden);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) ASSERT_EQ(p[i * 8 + j], golden[kOffset + (i + 1) * kStride + j]);
  }
}

TEST_F(PredictionFixture, ChromaVectorIsDiagonalBilinearEvenWithFourTapMode) {
  Texture(previous, 5);
  state->profile = 1;
  state->filterMode = 1;
  EXPECT_EQ(Predict(4, 3, 5), Filter(previous, kStride + 1, 3, 5, 0));
  // Without this check the test could pass on a texture for which both filters give the same
  // block.
  EXPECT_NE(Filter(previous, kStride + 1, 3, 5, 0), Filter(previous, kStride + 1, 3, 5, 1));
}

TEST_F(PredictionFixture, FilterModeChoosesTheLumaFilter) {
  Texture(previous, 6);
  ASSERT_NE(Filter(previous, 1, 2, 0, 0), Filter(previous, 1, 2, 0, 1));
  struct Case {
    uint32_t profile, filterMode, lengthCode;
    int32_t threshold;
    int16_t vx;
    bool fourTap;
  };
  // Profile 0 or filter mode 0 gives the bilinear filter, and mode 1 gives four taps. Mode 2
  // decides per block: a vector above the length limit or a variance below the threshold falls
  // back to bilinear. Sixteen samples, half 0 and half 255, give the largest variance, 16256, so
  // no block can reach a threshold of 1 << 20.
  for (const Case c : {Case{0, 1, 0, 0, 1, false}, Case{1, 0, 0, 0, 1, false}, Case{1, 1, 0, 0, 1, true},
                       Case{1, 2, 0, 0, 1, true}, Case{1, 2, 1, 0, 1, true},
                       // vector length code 1: limit 4 quarter pixels, 5 is above it
                       Case{1, 2, 1, 0, 5, false}, Case{1, 2, 0, 1, 1, true}, Case{1, 2, 0, 1 << 20, 1, false}}) {
    state->profile = c.profile;
    state->filterMode = c.filterMode;
    state->vectorLengthCode = c.lengthCode;
    state->varianceThreshold = c.threshold;
    const int16_t vx = c.vx;
    // Vector 1 is a quarter pixel right of the block, 5 a pixel and a quarter.
    uint8_t out[64];
    // The division leaves whole pixels, 0 for vector 1 and 1 for vector 5. Both have a remaining
    // quarter, which is the 2 eighths passed to the filter.
    const uint8_t* s = previous.data() + kOffset + vx / 4;
    PredictionFilterRef(s, s + 1, out, kStride, 2, 0, c.fourTap ? 1 : 0, 16);
    const std::vector<uint8_t> want(out, out + 64);
    EXPECT_EQ(Predict(0, vx, 0), want) << "profile " << c.profile << " mode " << c.filterMode << " code "
                                       << c.lengthCode << " threshold " << c.threshold << " vx " << vx;
  }
}

TEST(BlockVariance, SamplesEveryOtherRowAndColumn) {
  uint8_t block[8 * 8];
  for (int i = 0; i < 64; ++i) block[i] = ((i / 8) % 2 == 1 || i % 2 == 1) ? 200 : 0;  // odd positions never sampled
  EXPECT_EQ(BlockVarianceRef(block, 8), 0u);
  // Eight of the sixteen samples are 16 and eight are 0. Each lies 8 away from the mean of 8, so
  // the variance is 64; the shift by 8 divides by 16 squared.
  for (int i = 0; i < 64; ++i) block[i] = ((i / 8) % 4 == 0) ? 16 : 0;  // rows 0 and 4 of the sampled rows
  // S = 8 x 16 = 128, Q = 8 x 256 = 2048: (16 x 2048 - 128^2) >> 8 = 64.
  EXPECT_EQ(BlockVarianceRef(block, 8), 64u);
}

TEST(LoopFilter, CorrectionBendsBackBetweenLimitAndTwiceIt) {
  struct Case {
    int32_t v, f;
  };
  // Up to the limit of 8 the value passes unchanged. Beyond it the result is 16 minus the
  // magnitude, with the sign kept, so 12 gives 4 and -12 gives -4, and from 16 on it is 0. Large
  // steps, which are likely real picture edges, are thus left alone.
  for (const Case c :
       {Case{5, 5}, Case{8, 8}, Case{12, 4}, Case{15, 1}, Case{16, 0}, Case{-20, 0}, Case{-12, -4}, Case{0, 0}}) {
    EXPECT_EQ(LoopFilterCorrection(c.v, 8), c.f) << c.v;
  }
}

TEST(LoopFilter, VerticalEdgeMovesOnlyTheTwoPixelsNextToIt) {
  // Quantiser 10: limit 8. p1 = p0 = 100, q0 = q1 = 110: v = (30 + 100 - 110 + 4) >> 3 = 3.
  uint8_t window[12 * 16];
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) window[r * 16 + c] = c < 5 ? 100 : 110;
  }
  // The pointer names the first pixel after the edge, here column 5; the filter also reads the two
  // columns before it. The twelve rows match the height of a prediction window.
  LoopFilterVerticalRef(10, window + 5, 16);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(window[r * 16 + 3], 100);
    EXPECT_EQ(window[r * 16 + 4], 103);
    EXPECT_EQ(window[r * 16 + 5], 107);
    EXPECT_EQ(window[r * 16 + 6], 110);
  }
  uint8_t column[12 * 16];
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) column[r * 16 + c] = r < 7 ? 100 : 110;
  }
  // For a horizontal edge the pointer is the start of the first row below it, row 7 here.
  LoopFilterHorizontalRef(10, column + 7 * 16, 16);
  EXPECT_EQ(column[6 * 16 + 11], 103);
  EXPECT_EQ(column[7 * 16 + 11], 107);
  EXPECT_EQ(column[7 * 16 + 12], 110);  // beyond the 12 filtered columns
}

TEST_F(PredictionFixture, LoopFilteredWindowIsUnfilteredOnTheGrid) {
  for (int i = 0; i < kStride * kRows; ++i)
    previous[i] = (i % kStride) < 32 ? 60 : 90;  // step on the reference's grid line x = 32
  state->profile = 1;
  // This setting, together with profile 1, is the one under which both window tests expect the
  // reference to be loop filtered.
  state->interFilterBits = 2;
  // ix = 8, iy = 0: multiples of 8, so no edge is filtered.
  const auto onGrid = Predict(0, 32, 0);
  // The window starts at plane column 30 and so contains the step at 32. Filtering it would have
  // turned the first predicted column from 90 into 82, so an exact copy proves that the edge was
  // left alone.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) ASSERT_EQ(onGrid[i * 8 + j], previous[kOffset + i * kStride + j + 8]);
  }
  // ix = 1: the grid line of the reference lies before window column ((-1) & 7) + 2 = 9.
  const auto offGrid = Predict(0, 4, 0);
  uint8_t window[12 * 16];
  // The window starts two rows up and two columns left of the block, at plane column 23, which
  // puts plane column 32 at window column 9. The block itself therefore begins at row 2, column 2
  // of the window.
  CopyWindow12Ref(previous.data() + kOffset + 1 - 2 * kStride - 2, kStride, window);
  LoopFilterVerticalRef(20, window + 9, 16);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) ASSERT_EQ(offGrid[i * 8 + j], window[(i + 2) * 16 + j + 2]) << i << "," << j;
  }
  // v = (3 x 30 + 60 - 90 + 4) >> 3 = 8 = L(20): the pixels beside the line move by 8.
  EXPECT_EQ(offGrid[6], 68);
  EXPECT_EQ(offGrid[7], 82);
}

// Every path through the loop-filtered window (no grid line, a line in one
// direction or both; whole-pixel, one-direction and diagonal fractions; luma
// with four taps and chroma) against the window built step by step from the
// plain copy and edge filters, at the level the tests run.
TEST_F(PredictionFixture, LoopFilteredPredictionMatchesTheWindowBuiltStepByStep) {
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kStride; ++x) previous[y * kStride + x] = static_cast<uint8_t>(100 + (x * 7 + y * 3) % 23);
  }
  state->profile = 1;
  state->interFilterBits = 2;
  state->filterMode = 1;  // four taps for every luma block
  const int32_t quantiser = dequant.quantiser;
  int filteredWindows = 0;  // windows the edge filters changed
  for (const int block : {0, 4}) {
    const int32_t shift = block < 4 ? 2 : 3;
    const int32_t mask = (1 << shift) - 1;
    for (const int16_t vx : {-13, -8, -5, -4, -1, 0, 1, 3, 4, 8, 12, 17}) {
      for (const int16_t vy : {-9, -4, -2, 0, 2, 4, 7, 8, 16}) {
        // Division rounds toward zero where a shift would round down: -5 / 4 is -1, not -2. The
        // source offset chosen further on relies on this.
        const int32_t ix = vx / (1 << shift);  // toward zero
        const int32_t iy = vy / (1 << shift);
        // A grid line falls on window column 3 to 9, so 0 is free to mean that there is none. With
        // ix = -3 the window starts at plane column 19, and (3 & 7) + 2 = 5 leads to column 24, a
        // multiple of 8.
        const int32_t edgeColumn = (ix & 7) != 0 ? ((-ix) & 7) + 2 : 0;
        const int32_t edgeRow = (iy & 7) != 0 ? ((-iy) & 7) + 2 : 0;
        uint8_t window[12 * 16];
        CopyWindow12Ref(previous.data() + kOffset + ix + (iy - 2) * kStride - 2, kStride, window);
        // The vertical edge goes first and the horizontal filter works on its output. Where the
        // two lines cross, the opposite order could give other pixels.
        if (edgeColumn != 0) LoopFilterVerticalRef(quantiser, window + edgeColumn, 16);
        if (edgeRow != 0) LoopFilterHorizontalRef(quantiser, window + edgeRow * 16, 16);
        uint8_t plain[12 * 16];
        CopyWindow12Ref(previous.data() + kOffset + ix + (iy - 2) * kStride - 2, kStride, plain);
        if (std::memcmp(plain, window, sizeof window) != 0) ++filteredWindows;
        const uint8_t* source = window + 2 * 16 + 2;
        const int32_t fx = vx & mask;
        const int32_t fy = vy & mask;
        std::vector<uint8_t> want(64);
        if (fx == 0 && fy == 0) {
          for (int i = 0; i < 64; ++i) want[i] = source[(i / 8) * 16 + i % 8];
        } else {
          // The second sample lies on the side the vector points to, in window rows of 16: vector
          // (1, -2) in luma gives 1 - 16 = -15. For a negative vector the masked fraction counts
          // from the farther pixel: -1 & 3 is 3, or six eighths, which ends a quarter pixel left
          // of the source.
          const std::ptrdiff_t d = (fx != 0 ? (vx > 0 ? 1 : -1) : 0) + (fy != 0 ? (vy > 0 ? 16 : -16) : 0);
          const int32_t scale = block < 4 ? 2 : 1;  // eighths
          PredictionFilterRef(source, source + d, want.data(), 16, scale * fx, scale * fy, block < 4 ? 1 : 0, 16);
        }
        EXPECT_EQ(Predict(block, vx, vy), want) << "block " << block << " vector " << vx << ", " << vy;
      }
    }
  }
  // Two blocks, twelve horizontal and nine vertical components make the 216 windows. The count
  // keeps the test from passing with filters that change nothing.
  EXPECT_GT(filteredWindows, 100);  // of 216: the texture is smooth enough for the filters to act
}

TEST(PredictionFilter, FourTapHalfPixelAndClamp) {
  uint8_t plane[16 * 16];
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) plane[r * 16 + c] = c < 4 ? 0 : 100;
  }
  uint8_t out[64];
  // Source at column 3: pixels -1..+2 are 0, 0, 100, 100; set 0 half pixel (-4, 68, 68, -4).
  PredictionFilterRef(plane + 16 + 3, plane + 16 + 4, out, 16, 4, 0, 1, 0);
  EXPECT_EQ(out[0], (68 * 100 - 4 * 100 + 64) >> 7);  // 50
  for (int r = 0; r < 16; ++r) {
    // Two bright columns between dark ones drive the negative outer taps out of range in both
    // directions. The first output sees columns 3 to 6, and each following one looks a column
    // further right.
    for (int c = 0; c < 16; ++c) plane[r * 16 + c] = (c == 4 || c == 5) ? 255 : 0;
  }
  PredictionFilterRef(plane + 16 + 4, plane + 16 + 5, out, 16, 4, 0, 1, 0);
  EXPECT_EQ(out[0], 255);  // (136 x 255 + 64) >> 7 = 271, clamped
  EXPECT_EQ(out[1], 128);  // 255, 255, 0, 0: (64 x 255 + 64) >> 7
  EXPECT_EQ(out[2], 0);    // 255, 0, 0, 0: (-4 x 255 + 64) >> 7 = -8, clamped
}

TEST(FilterTables, TellingEntries) {
  for (const auto& set : kFourTapFilters) {
    EXPECT_EQ(set[0][1], 128);
    // The taps add up to 128, which the final shift by 7 divides out again, so a flat area keeps
    // its brightness. At fraction 0 the source pixel carries the whole weight.
    for (const auto& taps : set) EXPECT_EQ(taps[0] + taps[1] + taps[2] + taps[3], 128);
  }
  EXPECT_EQ(kFourTapFilters[10][6][2], 112);  // not the mirror of fraction 2 (113)
  EXPECT_EQ(kFourTapFilters[10][6][3], -13);
  EXPECT_EQ(kFourTapFilters[16][1][1], 118);
  EXPECT_EQ(kLoopFilterLimit[0], 14);
  EXPECT_EQ(kLoopFilterLimit[63], 2);
}

TEST_F(PredictionFixture, ReconstructionByMode) {
  Texture(previous, 8);
  Texture(golden, 9);
  for (int i = 0; i < 64; ++i) buffers.residual[i] = static_cast<int16_t>(i % 7 - 3);
  // The residual is read after ReconstructBlock has returned, so the check uses whatever the call
  // left in the buffer. Each mode writes the same block of the current plane from a different
  // predictor, so pixels left by the previous mode would be noticed.
  auto expectBlock = [&](auto pixel) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const int v = pixel(i, j) + buffers.residual[i * 8 + j];
        ASSERT_EQ(current[kOffset + i * kStride + j], v < 0 ? 0 : (v > 255 ? 255 : v)) << i << "," << j;
      }
    }
  };
  state->currentMode = InterZeroPrevious;
  ReconstructBlock(*state, 0);
  expectBlock([&](int i, int j) { return previous[kOffset + i * kStride + j]; });
  state->currentMode = InterZeroGolden;
  ReconstructBlock(*state, 0);
  expectBlock([&](int i, int j) { return golden[kOffset + i * kStride + j]; });
  state->currentMode = Intra;
  ReconstructBlock(*state, 0);
  expectBlock([&](int, int) { return 128; });
  // Unlike the two zero modes above, this one has to apply the block's vector.
  state->currentMode = InterDeltaGolden;
  state->blocks[0].vectorX = -8;  // two pixels left, one row down
  state->blocks[0].vectorY = 4;
  ReconstructBlock(*state, 0);
  expectBlock([&](int i, int j) { return golden[kOffset + (i + 1) * kStride + j - 2]; });
}

}  // namespace
}  // namespace vp6
