#pragma once
// The CPU levels of this machine that give the decoder different routine tables.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cpu.h"
#include "h263/block/dsp.h"

namespace h263test {

// CPU flags of each available level, leaving out levels whose routine table equals a lower one's.
inline std::vector<std::uint32_t> DistinctCpuLevels() {
  std::vector<std::uint32_t> flags;
  std::vector<h263::DspTable> tables;
  for (const common::CpuLevel& level : common::AvailableCpuLevels()) {
    const std::uint32_t f = common::DetectedCpuFlags() & level.mask;
    h263::DspTable table;
    h263::FillDspTable(table, f);
    bool seen = false;
    for (const h263::DspTable& t : tables) seen = seen || std::memcmp(&t, &table, sizeof table) == 0;
    if (seen) continue;
    tables.push_back(table);
    flags.push_back(f);
  }
  return flags;
}

}  // namespace h263test
