// Dequantisation state: the frame quantiser and the factor sets built from it.
#pragma once

#include <cstdint>

namespace vp6 {

// 64 signed 16-bit factors by zigzag position: entry 0 is the DC factor,
// entries 1..63 all hold the AC factor. Aligned for 16-byte vector loads.
struct alignas(16) DequantFactors {
  int16_t factor[64];
};

// One per decoder, inside the decoder state.
struct DequantRecord {
  int32_t quantiser;               // 0..63, written by the header reader for every frame
  int32_t lastQuantiser;           // quantiser the factor sets were built for; -1 forces a rebuild
  int32_t storagePermutation[64];  // zigzag position -> storage position (the identity)
  DequantFactors lumaFactors;      // blocks 0..3
  DequantFactors chromaFactors;    // blocks 4..5 (same values as luma)
};

// Puts a record in its creation state: quantiser 0, lastQuantiser -1 (the
// first header rebuilds the factors), identity permutation, zero factors.
void InitDequantRecord(DequantRecord& record);

// Called by the header reader for every frame: stores the frame's quantiser
// (0..63; larger values are masked to 6 bits) and, when it differs from the
// one the factors were built for, rebuilds the storage permutation and both
// factor sets. The stream
// version is accepted for the caller's convenience and not used.
void RebuildDequantFactors(DequantRecord& record, int32_t quantiser, int32_t version);

// Sets the identity storage permutation. The zigzag order itself is the
// constant kZigzagTable.
void SetZigzagTables(DequantRecord* record);

}  // namespace vp6
