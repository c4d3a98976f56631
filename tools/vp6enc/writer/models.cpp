/*
 * Derives the dependent probability tables from the base models and prices bits for the encoder's
 * choices. Derived tables are not refreshed by themselves: after a change to the bands, DC
 * probabilities or mode weights, the matching rebuild or derive method has to run before they are
 * read.
 */
#include "vp6enc/writer/models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vp6enc/writer/tables.h"

namespace vp6writer {

void CoefficientModels::RebuildScan(int version) {
  int n = 0;
  scan[n++] = 0;
  // Positions are gathered band by band and stay ascending within a band; position 0 is always
  // first. Bands must lie in 0..15, or positions would be missing from the scan.
  for (int band = 0; band < 16; ++band)
    for (int pos = 1; pos < 64; ++pos)
      if (reorder[pos] == band) scan[n++] = static_cast<uint8_t>(pos);
  int highest = 0;
  for (int i = 0; i < 64; ++i) {
    highest = std::max<int>(highest, scan[i]);
    // A running maximum: a scan beginning 0, 3, 1 gives 0, 3, 3 up to version 6 and 1, 4, 4 above
    // it.
    endPosition[i] = static_cast<uint8_t>(highest + (version > 6 ? 1 : 0));
  }
}

void CoefficientModels::DeriveDcContext() {
  for (int t = 0; t < 2; ++t)
    for (int c = 0; c < 3; ++c)
      for (int node = 0; node < 5; ++node) {
        const int v = ((dc[t][node] * tables::kDcContextA[node][c] + 128) >> 8) + tables::kDcContextB[node][c];
        dcContext[t][c][node] = static_cast<uint8_t>(std::clamp(v, 1, 255));
      }
}

void ModeModels::Reset() {
  std::memcpy(choice, tables::kModeChoiceDefaults, sizeof choice);
  std::memcpy(repeat, tables::kModeRepeatDefaults, sizeof repeat);
}

void ModeModels::Derive() {
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 10; ++j) {
      uint32_t w[10];
      // The previous mode gets weight 0 because repeatProbs already covers repeating it. The
      // factor 100 keeps the + 1 in the denominator small: 1 of 2 gives 127 instead of 86.
      for (int k = 0; k < 10; ++k) w[k] = k == j ? 0 : 100u * choice[c][k];
      uint32_t s = 0;
      for (uint32_t x : w) s += x;
      repeatProbs[c][j] = static_cast<uint8_t>(255 - (255 * repeat[c][j]) / (repeat[c][j] + choice[c][j] + 1));
      // As num never exceeds den, the result stays within 1..255, even when both are 0.
      auto p = [](uint32_t num, uint32_t den) { return static_cast<uint8_t>((255 * num) / (den + 1) + 1); };
      uint8_t* t = treeProbs[c][j];
      t[0] = p(w[0] + w[2] + w[3] + w[4], s);
      t[1] = p(w[0] + w[2], w[0] + w[2] + w[3] + w[4]);
      t[2] = p(w[1] + w[7], w[1] + w[5] + w[6] + w[7] + w[8] + w[9]);
      t[3] = p(w[0], w[0] + w[2]);
      t[4] = p(w[3], w[3] + w[4]);
      t[5] = p(w[1], w[1] + w[7]);
      t[6] = p(w[5] + w[6], w[5] + w[6] + w[8] + w[9]);
      t[7] = p(w[5], w[5] + w[6]);
      t[8] = p(w[8], w[8] + w[9]);
    }
}

void VectorModels::Reset() {
  for (int i = 0; i < 2; ++i) {
    sign[i] = tables::kVectorSignDefaults[i];
    isLong[i] = tables::kVectorIsLongDefaults[i];
    std::memcpy(shortTree[i], tables::kVectorShortDefaults[i], 7);
    std::memcpy(longBits[i], tables::kVectorLongDefaults[i], 8);
  }
}

// The index must be 0..16: 2..8 reach the short tree and 9..16 the long bits.
uint8_t* VectorModels::Slot(int component, int index) {
  if (index == 0) return &isLong[component];
  if (index == 1) return &sign[component];
  if (index < 9) return &shortTree[component][index - 2];
  return &longBits[component][index - 9];
}

// Odd values round up, so 3 is sent as 2 and becomes 4; 255 is capped at 127 and becomes 254.
int SevenFromProbability(int p) { return std::clamp((p + 1) / 2, 0, 127); }

uint32_t BitCost(int bit, int prob) {
  struct CostTable {
    uint32_t cost[257];
    CostTable() {
      for (int p = 1; p <= 256; ++p) cost[p] = static_cast<uint32_t>(-std::log2(p / 256.0) * 256.0 + 0.5);
      cost[0] = cost[1];
    }
  };
  static const CostTable table;
  const int p = std::clamp(prob, 1, 255);
  // With prob 64, a 0 costs 512 (two bits) and a 1 costs 106.
  return table.cost[bit ? 256 - p : p];
}

}  // namespace vp6writer
