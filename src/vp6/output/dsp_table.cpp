// Filling of the process-wide routine table and the shared lookup tables.
#include "vp6/output/dsp_table.h"

#include <cstring>
#include <mutex>

#include "common/cpu.h"
#include "vp6/block/block_store.h"
#include "vp6/block/dequant.h"
#include "vp6/block/inverse_transform.h"
#include "vp6/block/prediction_filter.h"
#include "vp6/block/prediction_window.h"
#include "vp6/block/quant_tables.h"
#include "vp6/output/postproc_routines.h"

namespace vp6 {

namespace detail {
DspTable gDspTable{};
// Clamps by lookup: entry v + 256 holds v limited to 0..255, for v from -256 to 511.
alignas(64) uint8_t gClampTable[768]{};
int32_t gEdgeThresholdTable[64]{};
}  // namespace detail

namespace {

std::once_flag gFillOnce;
// Reads Reference until InitDspTables has run, although gDspTable is still empty then.
DspLevel gActiveLevel = DspLevel::Reference;

// Fills every selector, so a caller can index without comparing: 0-1 get dcOnly, 2-3 three, 4-10
// ten and the rest full.
void SetTransformVariants(DspTable& table, InverseTransformFn dcOnly, InverseTransformFn three, InverseTransformFn ten,
                          InverseTransformFn full) {
  for (int s = 0; s < kTransformSelectorCount; ++s) {
    table.inverseTransform[s] = s <= 1 ? dcOnly : s <= 3 ? three : s <= 10 ? ten : full;
  }
}

// Lays the base that the faster levels overwrite, so a routine without a faster version keeps a
// valid pointer.
void FillReference(DspTable& table) {
  table.predictionFilter = PredictionFilterRef;
  table.predictionWindow = PredictionWindowRef;
  table.copyBlock8Prediction = CopyBlock8PredictionRef;
  SetTransformVariants(table, InverseTransformDcRef, InverseTransform3Ref, InverseTransform10Ref,
                       InverseTransformFullRef);
  table.copyAdd = CopyAddRef;
  table.predictionAdd = PredictionAddRef;
  table.intraStore = IntraStoreRef;
  table.setZigzagTables = SetZigzagTablesRef;
}

// Leaves setZigzagTables on its reference routine.
void FillSse2(DspTable& table) {
  table.predictionFilter = PredictionFilterSse2;
  table.copyBlock8Prediction = CopyBlock8PredictionSse2;
  SetTransformVariants(table, InverseTransformDcSse2, InverseTransform3Sse2, InverseTransform10Sse2,
                       InverseTransformFullSse2);
  table.copyAdd = CopyAddSse2;
  table.predictionAdd = PredictionAddSse2;
  table.intraStore = IntraStoreSse2;
  table.predictionWindow = PredictionWindowSse2;
}

// Replaces a single routine; without FLVIMPORT_SIMD_X86 the table keeps what the lower levels put
// there.
void FillAvx2([[maybe_unused]] DspTable& table) {
#if FLVIMPORT_SIMD_X86
  table.predictionWindow = PredictionWindowAvx2;
#endif
}

void FillSharedTables() {
  for (int i = 0; i < 768; ++i) {
    const int v = i - 256;
    detail::gClampTable[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  for (int q = 0; q < 64; ++q) detail::gEdgeThresholdTable[q] = kDcQuantTable[q] / 2 + 2;
}

}  // namespace

// Clears the table, then layers the levels from slowest to fastest, so the last writer of an entry
// wins. The comparisons need DspLevel values to rise with capability. Any table can be passed,
// which lets one of another level exist beside the process-wide one.
void FillDspTable(DspTable& table, DspLevel level) {
  table = DspTable{};
  FillReference(table);
  if (level >= DspLevel::Sse2) FillSse2(table);
  if (level >= DspLevel::Avx2) FillAvx2(table);
  InstallPostProcRoutines(table, level);
}

DspLevel DspLevelOfCpuFlags(std::uint32_t flags) {
  // The highest level is tested first, since flags holding both bits must give Avx2.
  if ((flags & common::kCpuAvx2) != 0) return DspLevel::Avx2;
  return (flags & common::kCpuSse2) != 0 ? DspLevel::Sse2 : DspLevel::Reference;
}

DspLevel BestDspLevel() { return DspLevelOfCpuFlags(common::DetectedCpuFlags()); }

// The mask is cumulative: Avx2 also lists the older instruction sets.
std::uint32_t DspLevelCpuMask(DspLevel level) {
  switch (level) {
    case DspLevel::Reference: return 0;
    case DspLevel::Sse2: return common::kCpuSse2;
    case DspLevel::Avx2: return common::kCpuSse2 | common::kCpuSsse3 | common::kCpuSse41 | common::kCpuAvx2;
  }
  return 0;
}

const char* DspLevelName(DspLevel level) {
  switch (level) {
    case DspLevel::Reference: return "ref";
    case DspLevel::Sse2: return "sse2";
    case DspLevel::Avx2: return "avx2";
  }
  return "?";
}

// The match is exact and case-sensitive, and name must not be null. On failure level keeps its old
// value.
bool ParseDspLevel(const char* name, DspLevel& level) {
  for (const DspLevel candidate : {DspLevel::Reference, DspLevel::Sse2, DspLevel::Avx2}) {
    if (std::strcmp(name, DspLevelName(candidate)) == 0) {
      level = candidate;
      return true;
    }
  }
  return false;
}

// Lowers the request to what the CPU supports, then fills everything once. Only the first
// completed call counts: after a call with Sse2, a later one with Avx2 changes nothing. Concurrent
// callers wait in call_once until the tables are ready.
void InitDspTables(DspLevel requested) {
  const DspLevel level = requested > BestDspLevel() ? BestDspLevel() : requested;
  std::call_once(gFillOnce, [level] {
    FillSharedTables();
    FillDspTable(detail::gDspTable, level);
    gActiveLevel = level;
  });
}

DspLevel ActiveDspLevel() { return gActiveLevel; }

}  // namespace vp6
