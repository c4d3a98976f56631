// Filling of the routine table: reference routines first, then each CPU level over them.
#include "vp6/dsp_table.h"

#include <array>
#include <cassert>
#include <mutex>

#include "common/cpu.h"
#include "vp6/block/block_store.h"
#include "vp6/block/inverse_transform.h"
#include "vp6/block/prediction_filter.h"
#include "vp6/block/prediction_window.h"
#include "vp6/postproc/postproc_routines.h"
#if FLVIMPORT_SIMD_X86
#include "vp6/x86/dsp_x86.h"
#endif

namespace vp6 {

namespace {

// Keeps one shared routine table per CPU level and hands out pointers to it. A lookup reduces the
// caller's CPU flags to a level index, and the first lookup of a level fills that slot. Callers
// whose flags differ but reach the same level therefore share one table.
void FillBlockRoutinesRef(DspTable& table) {
  table.predictionFilter = PredictionFilterRef;
  table.predictionWindow = PredictionWindowRef;
  table.predictionWindowBlock = PredictionWindowBlockRef;
  table.predictionWindowMacroblock = PredictionWindowMacroblockRef;
  table.predictionWindowPair = PredictionWindowPairRef;
  table.predictionWindowBlockPair = PredictionWindowBlockPairRef;
  table.blockVariance = BlockVarianceRef;
  table.copyBlock8Prediction = CopyBlock8PredictionRef;
  table.predictionFilterAdd = PredictionFilterAddRef;
  table.predictionFilterAdd16 = PredictionFilterAdd16Ref;
  table.predictionFilterAddPair = PredictionFilterAddPairRef;
  SetTransformVariants(table, InverseTransformDcRef, InverseTransform3Ref, InverseTransform10Ref,
                       InverseTransformFullRef);
  table.copyAdd = CopyAddRef;
  table.copyAdd16 = CopyAdd16Ref;
  table.predictionAdd = PredictionAddRef;
  table.intraStore = IntraStoreRef;
}

constexpr std::size_t kLevelCount = std::size(common::kCpuLevels);

// The highest level whose every flag is in cpuFlags.
std::size_t LevelIndex(std::uint32_t cpuFlags) {
  // Flags that match no level's mask give level 0.
  std::size_t index = 0;
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    // The last match wins and a failed level does not end the search: if just entries 0 and 2
    // match, the result is 2. "Highest" thus relies on the order of kCpuLevels.
    if ((common::kCpuLevels[i].mask & cpuFlags) == common::kCpuLevels[i].mask) index = i;
  }
  return index;
}

}  // namespace

void SetTransformVariants(DspTable& table, InverseTransformFn dcOnly, InverseTransformFn three, InverseTransformFn ten,
                          InverseTransformFn full) {
  for (int s = 0; s < kTransformSelectorCount; ++s) {
    // Selectors 0..1 get dcOnly, 2..3 three, 4..10 ten and 11..64 full.
    table.inverseTransform[s] = s <= 1 ? dcOnly : s <= 3 ? three : s <= 10 ? ten : full;
  }
}

void FillDspTable(DspTable& table, std::uint32_t cpuFlags) {
  // Nulls every pointer, so no routine from an earlier filling survives.
  table = DspTable{};
  FillBlockRoutinesRef(table);
  FillPostProcRoutinesRef(table);
#if FLVIMPORT_SIMD_X86
  FillDspTableX86(table, cpuFlags);
#else
  (void)cpuFlags;
#endif
}

const DspTable* DspTableFor(std::uint32_t cpuFlags) {
  static std::array<DspTable, kLevelCount> tables;
  static std::array<std::once_flag, kLevelCount> filled;
  const std::size_t level = LevelIndex(cpuFlags);
  assert(level < kLevelCount);
  // Filling from the level's mask, not cpuFlags, keeps the table independent of which caller comes
  // first; concurrent callers wait here until it is complete.
  std::call_once(filled[level], [level] { FillDspTable(tables[level], common::kCpuLevels[level].mask); });
  return &tables[level];
}

}  // namespace vp6
