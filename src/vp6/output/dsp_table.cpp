// Filling of the process-wide routine table and the shared lookup tables.
#include "vp6/output/dsp_table.h"

#include <mutex>

#include "vp6/block/block_store.h"
#include "vp6/block/dequant.h"
#include "vp6/block/inverse_transform.h"
#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_filter.h"
#include "vp6/block/quant_tables.h"
#include "vp6/output/postproc_routines.h"

namespace vp6 {

namespace detail {
DspTable gDspTable{};
alignas(64) uint8_t gClampTable[768]{};
int32_t gEdgeThresholdTable[64]{};
}  // namespace detail

namespace {

std::once_flag gFillOnce;
DspLevel gActiveLevel = DspLevel::Reference;

void SetTransformVariants(DspTable& table, InverseTransformFn dcOnly, InverseTransformFn three, InverseTransformFn ten,
                          InverseTransformFn full) {
  for (int s = 0; s < kTransformSelectorCount; ++s) {
    table.inverseTransform[s] = s <= 1 ? dcOnly : s <= 3 ? three : s <= 10 ? ten : full;
  }
}

void FillReference(DspTable& table) {
  table.predictionFilter = PredictionFilterRef;
  table.copyWindow12 = CopyWindow12;
  table.copyBlock8Prediction = CopyBlock8PredictionRef;
  SetTransformVariants(table, InverseTransformDcRef, InverseTransform3Ref, InverseTransform10Ref,
                       InverseTransformFullRef);
  table.copyAdd = CopyAddRef;
  table.predictionAdd = PredictionAddRef;
  table.intraStore = IntraStoreRef;
  table.setZigzagTables = SetZigzagTablesRef;
  table.loopFilterVertical = LoopFilterVertical;
  table.loopFilterHorizontal = LoopFilterHorizontal;
}

void FillSse2(DspTable& table) {
  table.predictionFilter = PredictionFilterSse2;
  table.copyBlock8Prediction = CopyBlock8PredictionSse2;
  SetTransformVariants(table, InverseTransformDcSse2, InverseTransform3Sse2, InverseTransform10Sse2,
                       InverseTransformFullSse2);
  table.copyAdd = CopyAddSse2;
  table.predictionAdd = PredictionAddSse2;
  table.intraStore = IntraStoreSse2;
  table.copyWindow12 = CopyWindow12Sse2;
  table.loopFilterVertical = LoopFilterVerticalSse2;
  table.loopFilterHorizontal = LoopFilterHorizontalSse2;
}

void FillSharedTables() {
  for (int i = 0; i < 768; ++i) {
    const int v = i - 256;
    detail::gClampTable[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  for (int q = 0; q < 64; ++q) detail::gEdgeThresholdTable[q] = kDcQuantTable[q] / 2 + 2;
}

}  // namespace

void FillDspTable(DspTable& table, DspLevel level) {
  table = DspTable{};
  FillReference(table);
  if (level == DspLevel::Sse2) FillSse2(table);
  InstallPostProcRoutines(table, level);
}

void InitDspTables(DspLevel level) {
  std::call_once(gFillOnce, [level] {
    FillSharedTables();
    FillDspTable(detail::gDspTable, level);
    gActiveLevel = level;
  });
}

DspLevel ActiveDspLevel() { return gActiveLevel; }

}  // namespace vp6
