// Block stores and the shared lookup tables.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/cpu.h"
#include "test_dsp.h"
#include "vp6/dsp_table.h"
#include "vp6/tables/postproc_tables.h"

namespace vp6 {
namespace {

// The alignment to 16 bytes is kept for every array passed to the store routines in these tests,
// so that vector code with aligned loads can run on them.
struct alignas(16) Residual {
  int16_t v[64];
};

Residual Filled(int16_t value) {
  Residual r;
  for (auto& x : r.v) x = value;
  return r;
}

TEST(BlockStore, IntraStoreAddsBiasAndClamps) {
  struct Case {
    int16_t residual;
    uint8_t pixel;
  };
  // The bias is 128, so 6 gives 134, while -128 and 127 land exactly on 0 and 255. The 16-bit
  // extremes matter because 32767 + 128 no longer fits: plain 16-bit addition would wrap to a
  // negative number and store 0 instead of 255.
  for (const Case c : {Case{6, 134}, Case{200, 255}, Case{-200, 0}, Case{-128, 0}, Case{127, 255}, Case{-32768, 0},
                       Case{32767, 255}}) {
    const Residual r = Filled(c.residual);
    alignas(16) uint8_t frame[8 * 32];
    // The filler of 7 shows any write to the right of the eight block columns.
    std::memset(frame, 7, sizeof frame);
    vp6test::Dsp().intraStore(frame, r.v, 32);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 32; ++x) {
        ASSERT_EQ(frame[y * 32 + x], x < 8 ? c.pixel : 7) << c.residual << " at " << y << "," << x;
      }
    }
  }
}

TEST(BlockStore, CopyAddAndPredictionAddClampToPixelRange) {
  struct Case {
    uint8_t base;
    int16_t residual;
    uint8_t pixel;
  };
  for (const Case c : {Case{100, 20, 120}, Case{250, 20, 255}, Case{10, -20, 0}, Case{255, 32767, 255},
                       Case{0, -32768, 0}, Case{128, 0, 128}}) {
    const Residual r = Filled(c.residual);
    alignas(16) uint8_t reference[8 * 16];
    alignas(16) uint8_t prediction[64];
    alignas(16) uint8_t viaCopy[8 * 16];
    alignas(16) uint8_t viaPrediction[8 * 16];
    std::memset(reference, c.base, sizeof reference);
    std::memset(prediction, c.base, sizeof prediction);
    std::memset(viaCopy, 1, sizeof viaCopy);
    std::memset(viaPrediction, 1, sizeof viaPrediction);
    // The two routines take their arguments in different orders, with the destination first here
    // and third in predictionAdd. The reference shares the frame's stride, while the prediction is
    // packed in rows of eight.
    vp6test::Dsp().copyAdd(viaCopy, reference, r.v, 16);
    vp6test::Dsp().predictionAdd(prediction, r.v, viaPrediction, 16);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint8_t expected = x < 8 ? c.pixel : 1;
        ASSERT_EQ(viaCopy[y * 16 + x], expected);
        ASSERT_EQ(viaPrediction[y * 16 + x], expected);
      }
    }
  }
}

TEST(BlockStore, PositionsAreRowMajor) {
  Residual r;
  // Position i holds i in the residual and 2i in the prediction, so each sum is 3i and names its
  // position: row 1, column 2 gives 20 + 10 = 30. The largest sum is 189, so clamping can't hide a
  // misplaced pixel.
  for (int i = 0; i < 64; ++i) r.v[i] = static_cast<int16_t>(i);
  alignas(16) uint8_t prediction[64];
  for (int i = 0; i < 64; ++i) prediction[i] = static_cast<uint8_t>(2 * i);
  alignas(16) uint8_t frame[8 * 48] = {};
  vp6test::Dsp().predictionAdd(prediction, r.v, frame, 48);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(frame[y * 48 + x], 3 * (y * 8 + x));
  }
}

// A DC quantiser of 47 gives 47 / 2 + 2 = 25 at index 0, and one of 2 gives 3 at index 63.
TEST(SharedTables, EdgeThresholdIsHalfTheDcQuantiserPlusTwo) {
  EXPECT_EQ(kEdgeThreshold[0], 25);
  EXPECT_EQ(kEdgeThreshold[17], 19);
  EXPECT_EQ(kEdgeThreshold[51], 7);
  EXPECT_EQ(kEdgeThreshold[63], 3);
}

TEST(SharedTables, EachLevelHasOneSharedTableEvenWhenManyThreadsAskAtOnce) {
  const auto levels = common::AvailableCpuLevels();
  // All slots exist before the first thread starts, and each thread writes to its own row, so the
  // results need no lock.
  std::vector<std::vector<const DspTable*>> seen(8, std::vector<const DspTable*>(levels.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // The index is captured by value because the loop changes it while the threads run. The other
    // captures are references, which hold because of the joins below.
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < levels.size(); ++i) seen[t][i] = DspTableFor(levels[i].mask);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const DspTable* shared = DspTableFor(levels[i].mask);
    for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t][i], shared) << levels[i].name;
    // A freshly filled table must match the shared one byte for byte, so DspTable can't have
    // members or padding that FillDspTable leaves unset.
    DspTable filled;
    FillDspTable(filled, levels[i].mask);
    EXPECT_EQ(0, std::memcmp(&filled, shared, sizeof filled)) << levels[i].name;
  }
}

// Equal pointers mean that flag sets resolving to the same level share a table rather than getting
// equal copies.
TEST(SharedTables, FlagsWithoutRoutinesOfTheirOwnGiveTheLevelBelow) {
  EXPECT_EQ(DspTableFor(common::kCpuSse2 | common::kCpuSse41), DspTableFor(common::kCpuSse2));
  EXPECT_EQ(DspTableFor(common::kCpuAvx2), DspTableFor(0));  // AVX2 alone is no level
}

TEST(SharedTables, LevelsFillTheSelectorsByVariant) {
  DspTable reference;
  FillDspTable(reference, 0);
  DspTable top;
  FillDspTable(top, common::AvailableCpuLevels().back().mask);
#if FLVIMPORT_SIMD_X86
  // With a single level there is no higher one whose copy routine could differ from the reference.
  if (common::AvailableCpuLevels().size() > 1) {
    EXPECT_NE(reference.copyAdd, top.copyAdd);
  }
#endif
  // Every level fills the selectors by variant: 2-3 share one routine, 4-10 another.
  for (const DspTable* t : {&reference, &top}) {
    EXPECT_EQ(t->inverseTransform[2], t->inverseTransform[3]);
    for (int s = 5; s <= 10; ++s) EXPECT_EQ(t->inverseTransform[4], t->inverseTransform[s]);
    EXPECT_NE(t->inverseTransform[3], t->inverseTransform[4]);
  }
}

}  // namespace
}  // namespace vp6
