// Every routine of the block-routine table, reference level against SSE2 level; the full inverse
// transform and the prediction filters (over a frame) also at the AVX2 and AVX-512 levels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "vp6/block/dequant.h"
#include "vp6/dsp_table.h"
#include "vp6/tables/quant_tables.h"

namespace {

using vp6::DspTable;

// A level's table, limited to what the machine has.
const DspTable& TableAt(std::uint32_t levelMask) { return *vp6::DspTableFor(common::CpuFlagsMasked(levelMask)); }

// Bytes from one row to the next in Plane; the vertical and diagonal filter offsets in the
// registrations below are built from it.
constexpr int32_t kStride = 96;

// A textured plane with room around the block at (16, 16).
struct Plane {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * 48);
  Plane() {
    // The fixed seed gives the same pixels at each level and in each run, so the timings compare
    // like with like. Two planes in one benchmark also start out equal.
    std::mt19937 rng(5);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  }
  // Offset 16 * 96 + 16 = 1552. This leaves 16 pixels to the left and above, and more to the right
  // and below, so filters can read outside the 8x8 block without leaving the vector.
  uint8_t* At() { return pixels.data() + 16 * kStride + 16; }
};

// The fields start at bytes 0, 128, 256 and 320, all multiples of 32, so the alignment of the
// struct holds for each array. Inserting a field of another size could break that for the ones
// after it.
struct alignas(32) Block {
  int16_t coefficients[64];
  int16_t residual[64];
  uint8_t prediction[64];
  uint8_t window[12 * 16];
};

// Builds the factors for quantiser index q: entry 0 from the DC table and the other 63 from the AC
// table, each scaled by 4.
vp6::DequantFactors Factors(int q) {
  vp6::DequantFactors f;
  f.factor[0] = static_cast<int16_t>(vp6::kDcQuantTable[q] * 4);
  for (int z = 1; z < 64; ++z) f.factor[z] = static_cast<int16_t>(vp6::kAcQuantTable[q] * 4);
  return f;
}

// Inverse transform at a selector with `count` nonzero coefficients refilled per call.
void InverseTransform(benchmark::State& state, std::uint32_t level, int selector, int count) {
  // The selector indexes the table's array of transforms, and the registrations use values up to
  // 64. Taking the pointer once keeps the lookup out of the timed loop.
  const auto fn = TableAt(level).inverseTransform[selector];
  const vp6::DequantFactors factors = Factors(30);
  Block b{};
  for (auto _ : state) {
    // The refill is part of the measured time, so it is the same at each level for a given count.
    // Values repeat as -2, -1, 0, 1, 2; entries from count upwards are left as they are after the
    // zero initialisation.
    for (int z = 0; z < count; ++z) b.coefficients[z] = static_cast<int16_t>(z % 5 - 2);
    fn(b.coefficients, &factors, b.residual);
    benchmark::DoNotOptimize(b.residual);
  }
}

// Times one of the three routines that write an 8x8 block to a plane: 0 stores the residual alone,
// 1 adds it to a reference block, and other values add it to a prediction buffer, which is all
// zero here.
void Store(benchmark::State& state, std::uint32_t level, int which) {
  const DspTable& t = TableAt(level);
  Plane destination;
  Plane reference;
  Block b{};
  // Runs from -200 to 241, so the routines get large values of both signs.
  for (int i = 0; i < 64; ++i) b.residual[i] = static_cast<int16_t>(i * 7 - 200);
  for (auto _ : state) {
    switch (which) {
      case 0: t.intraStore(destination.At(), b.residual, kStride); break;
      case 1: t.copyAdd(destination.At(), reference.At(), b.residual, kStride); break;
      default: t.predictionAdd(b.prediction, b.residual, destination.At(), kStride); break;
    }
    // The results go to heap memory through pointers, so the barrier makes the compiler treat
    // those bytes as read and keep the writes.
    benchmark::ClobberMemory();
  }
}

// Filters between the block at s and a second one at s + d, so d has to fit the fractions: 1 for a
// horizontal step, kStride for a vertical one, and a diagonal offset when both fx and fy are set.
void PredictionFilter(benchmark::State& state, std::uint32_t level, std::ptrdiff_t d, int fx, int fy, int fourTap) {
  const auto fn = TableAt(level).predictionFilter;
  Plane plane;
  Block b{};
  const uint8_t* s = plane.At();
  for (auto _ : state) {
    fn(s, s + d, b.prediction, kStride, fx, fy, fourTap, 7);
    benchmark::DoNotOptimize(b.prediction);
  }
}

void CopyBlock8Prediction(benchmark::State& state, std::uint32_t level) {
  const auto fn = TableAt(level).copyBlock8Prediction;
  Plane plane;
  Block b{};
  for (auto _ : state) {
    fn(plane.At(), kStride, b.prediction);
    benchmark::DoNotOptimize(b.prediction);
  }
}

void LoopFilterWindow(benchmark::State& state, std::uint32_t level) {
  const DspTable& t = TableAt(level);
  Plane plane;
  Block b{};
  for (auto _ : state) {
    // Starts two rows and two columns before the block, at (14, 14), which the margin of Plane
    // allows.
    t.predictionWindow(plane.At() - 2 * kStride - 2, kStride, 20, 5, 6, b.window);
    benchmark::DoNotOptimize(b.window);
  }
}

// The fused filter-and-add routine of kind 0 (8x8), 1 (16x16) or 2 (the U and V pair), or (3) the
// 8x8 filter into a prediction buffer, at every macroblock of a 640x368 plane in turn, as a
// frame's reconstruction moves through its source and destination; the rate counts calls.
void PredictionFiltersOverFrame(benchmark::State& state, std::uint32_t level, int kind, int fx, int fy, int fourTap) {
  const DspTable& t = TableAt(level);
  constexpr int32_t kFrameStride = 736;
  constexpr int kWidth = 640;
  constexpr int kHeight = 368;
  std::vector<uint8_t> source(kFrameStride * (kHeight + 32));
  // Both buffers have 32 rows beyond the picture height, so blocks in the last macroblock row can
  // be filtered with reads below them.
  std::vector<uint8_t> destination(source.size());
  std::mt19937 rng(9);
  for (auto& p : source) p = static_cast<uint8_t>(rng());
  // Four block spacings, enough for the four 8x8 residual blocks of a 16x16 macroblock. The same
  // values, -30 to 30, serve each position.
  std::vector<int16_t> residual(4 * vp6::kResidualBlockSpacing);
  for (std::size_t i = 0; i < residual.size(); ++i) residual[i] = static_cast<int16_t>(i % 61 - 30);
  // Derives the second source from the fractions: fx 3 with fy 0 gives 1, fx 0 with fy 5 gives
  // 736, and both set give 737.
  const std::ptrdiff_t d = (fx != 0 ? 1 : 0) + (fy != 0 ? kFrameStride : 0);
  Block b{};
  int64_t calls = 0;
  for (auto _ : state) {
    // Starts at 16 and, across, stops at 608, so the outermost columns and the top row are left
    // out and reads before a block stay in the buffer. That is 22 rows of 38 positions, 836 calls
    // per iteration.
    for (int y = 16; y < kHeight; y += 16) {
      for (int x = 16; x + 32 <= kWidth; x += 16) {
        const uint8_t* s = source.data() + y * kFrameStride + x;
        uint8_t* out = destination.data() + y * kFrameStride + x;
        switch (kind) {
          case 0: t.predictionFilterAdd(s, s + d, kFrameStride, fx, fy, fourTap, 7, residual.data(), out); break;
          case 1: t.predictionFilterAdd16(s, s + d, kFrameStride, fx, fy, fourTap, 7, residual.data(), out); break;
          case 2:
            t.predictionFilterAddPair(s, s + d, kFrameStride, fx, fy, fourTap, 7, residual.data(), out, 16 * 8);
            break;
          default:
            t.predictionFilter(s, s + d, b.prediction, kFrameStride, fx, fy, fourTap, 7);
            // This kind overwrites one small buffer on each call, so it needs its own guard here;
            // the others write across the destination and are covered by the barrier after the
            // frame.
            benchmark::DoNotOptimize(b.prediction);
            break;
        }
        ++calls;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(calls);
}

// Registers one benchmark twice, with level 0 for the reference routines and with the SSE2 flag.
// __VA_OPT__ adds the comma only if there are further arguments, which lets copyBlock8Prediction
// be registered with none.
#define VP6_BENCH_BOTH(name, fn, ...)                               \
  BENCHMARK_CAPTURE(fn, name##_ref, 0u __VA_OPT__(, ) __VA_ARGS__); \
  BENCHMARK_CAPTURE(fn, name##_sse2, std::uint32_t{common::kCpuSse2} __VA_OPT__(, ) __VA_ARGS__)

// For the transforms the arguments are the selector and then the number of coefficients to refill.
VP6_BENCH_BOTH(dc_only, InverseTransform, 0, 1);
VP6_BENCH_BOTH(three_coefficients, InverseTransform, 2, 3);
VP6_BENCH_BOTH(ten_coefficients, InverseTransform, 4, 10);
VP6_BENCH_BOTH(full_sparse, InverseTransform, 11, 12);
VP6_BENCH_BOTH(full_dense, InverseTransform, 64, 64);
VP6_BENCH_BOTH(intraStore, Store, 0);
VP6_BENCH_BOTH(copyAdd, Store, 1);
VP6_BENCH_BOTH(predictionAdd, Store, 2);
VP6_BENCH_BOTH(bilinear_h, PredictionFilter, 1, 4, 0, 0);
VP6_BENCH_BOTH(bilinear_v, PredictionFilter, kStride, 0, 4, 0);
VP6_BENCH_BOTH(bilinear_2d, PredictionFilter, kStride + 1, 2, 6, 0);
VP6_BENCH_BOTH(fourtap_h, PredictionFilter, 1, 4, 0, 1);
VP6_BENCH_BOTH(fourtap_v, PredictionFilter, kStride, 0, 4, 1);
// The diagonal here goes one row down and one pixel left, while the bilinear case above goes down
// and right.
VP6_BENCH_BOTH(fourtap_2d, PredictionFilter, kStride - 1, 2, 6, 1);
VP6_BENCH_BOTH(copyBlock8Prediction, CopyBlock8Prediction);
VP6_BENCH_BOTH(loopFilteredWindow, LoopFilterWindow);

// The parsed level is dereferenced directly, so both strings must be names that ParseCpuLevel
// accepts. TableAt then limits the level to this machine, so without AVX-512 the _avx512 entry
// times a lower level under that name.
#define VP6_BENCH_WIDE(name, fn, ...)                                                            \
  BENCHMARK_CAPTURE(fn, name##_avx2, *common::ParseCpuLevel("avx2") __VA_OPT__(, ) __VA_ARGS__); \
  BENCHMARK_CAPTURE(fn, name##_avx512, *common::ParseCpuLevel("avx512") __VA_OPT__(, ) __VA_ARGS__)

// Same selectors and counts as the reference and SSE2 entries above, so the four results can be
// compared directly.
VP6_BENCH_WIDE(full_sparse, InverseTransform, 11, 12);
VP6_BENCH_WIDE(full_dense, InverseTransform, 64, 64);
// The arguments from here on are kind, fx, fy and fourTap.
VP6_BENCH_WIDE(filterAdd_bilinear_h, PredictionFiltersOverFrame, 0, 3, 0, 0);
VP6_BENCH_WIDE(filterAdd_bilinear_v, PredictionFiltersOverFrame, 0, 0, 5, 0);
VP6_BENCH_WIDE(filterAdd_bilinear_2d, PredictionFiltersOverFrame, 0, 3, 5, 0);
VP6_BENCH_WIDE(filterAdd_fourtap_h, PredictionFiltersOverFrame, 0, 3, 0, 1);
VP6_BENCH_WIDE(filterAdd_fourtap_v, PredictionFiltersOverFrame, 0, 0, 5, 1);
VP6_BENCH_WIDE(filterAdd_fourtap_2d, PredictionFiltersOverFrame, 0, 3, 5, 1);
VP6_BENCH_WIDE(filterAdd16_bilinear_h, PredictionFiltersOverFrame, 1, 3, 0, 0);
VP6_BENCH_WIDE(filterAdd16_bilinear_v, PredictionFiltersOverFrame, 1, 0, 5, 0);
VP6_BENCH_WIDE(filterAdd16_bilinear_2d, PredictionFiltersOverFrame, 1, 3, 5, 0);
VP6_BENCH_WIDE(filterAdd16_fourtap_h, PredictionFiltersOverFrame, 1, 3, 0, 1);
VP6_BENCH_WIDE(filterAdd16_fourtap_v, PredictionFiltersOverFrame, 1, 0, 5, 1);
VP6_BENCH_WIDE(filterAdd16_fourtap_2d, PredictionFiltersOverFrame, 1, 3, 5, 1);
VP6_BENCH_WIDE(filterAddPair_bilinear_h, PredictionFiltersOverFrame, 2, 3, 0, 0);
VP6_BENCH_WIDE(filterAddPair_bilinear_v, PredictionFiltersOverFrame, 2, 0, 5, 0);
VP6_BENCH_WIDE(filterAddPair_bilinear_2d, PredictionFiltersOverFrame, 2, 3, 5, 0);
VP6_BENCH_WIDE(filter_bilinear_h, PredictionFiltersOverFrame, 3, 3, 0, 0);
VP6_BENCH_WIDE(filter_bilinear_v, PredictionFiltersOverFrame, 3, 0, 5, 0);
VP6_BENCH_WIDE(filter_bilinear_2d, PredictionFiltersOverFrame, 3, 3, 5, 0);
VP6_BENCH_WIDE(filter_fourtap_h, PredictionFiltersOverFrame, 3, 3, 0, 1);
VP6_BENCH_WIDE(filter_fourtap_v, PredictionFiltersOverFrame, 3, 0, 5, 1);
VP6_BENCH_WIDE(filter_fourtap_2d, PredictionFiltersOverFrame, 3, 3, 5, 1);

}  // namespace

BENCHMARK_MAIN();
