/*
 * Keeps a record's dequantisation factors in step with the frame quantiser, rebuilding them only
 * when it changes. A record must pass through InitDequantRecord before its first
 * RebuildDequantFactors.
 */
#include "vp6/block/dequant.h"

#include "vp6/tables/quant_tables.h"

namespace vp6 {

namespace {

void FillFactors(DequantFactors& factors, int32_t dcFactor, int32_t acFactor) {
  factors.factor[0] = static_cast<int16_t>(dcFactor);
  for (int z = 1; z < 64; ++z) factors.factor[z] = static_cast<int16_t>(acFactor);
}

}  // namespace

void InitDequantRecord(DequantRecord& record) {
  record = DequantRecord{};
  // Clearing leaves 0 here, which would match a first quantiser of 0 and leave the factors at
  // zero; -1 matches no masked value.
  record.lastQuantiser = -1;
  SetZigzagTables(&record);
}

void SetZigzagTables(DequantRecord* record) {
  for (int32_t z = 0; z < 64; ++z) record->storagePermutation[z] = z;
}

void RebuildDequantFactors(DequantRecord& record, int32_t quantiser, int32_t /*version*/) {
  // The mask keeps the table index in range: 70 becomes 6. The comparison that follows uses the
  // masked value.
  record.quantiser = quantiser & 63;
  if (record.quantiser == record.lastQuantiser) return;
  record.lastQuantiser = record.quantiser;
  SetZigzagTables(&record);
  const int32_t dcFactor = kDcQuantTable[record.quantiser] * 4;  // 8..188
  const int32_t acFactor = kAcQuantTable[record.quantiser] * 4;  // 4..376
  FillFactors(record.lumaFactors, dcFactor, acFactor);
  FillFactors(record.chromaFactors, dcFactor, acFactor);
}

}  // namespace vp6
