#pragma once
// Helpers of the H.263 tests: the CPU levels worth testing, test names from sample file names.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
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

// The real H.263 files and their picture sizes.
struct Sample {
  const char* file;
  std::uint32_t width;
  std::uint32_t height;
};
inline constexpr Sample kSamples[] = {
    {"h263-qvga-deblockflag-101f.flv", 320, 240},
    {"h263-420x314-custom16.flv", 420, 314},
    {"h263-96x54-custom8-mp3.flv", 96, 54},
    {"h263-128x96-disposable-nellymoser.flv", 128, 96},
    {"h263-160x120-disposable-nellymoser.flv", 160, 120},
    {"h263-480x206-mp3.flv", 480, 206},
    {"h263-640x360-702f.flv", 640, 360},
    {"h263-qvga-cut-short-mp3.flv", 320, 240},
};

// A test name from a sample file name: "h263-96x54-custom8-mp3.flv" gives "96x54_custom8_mp3".
inline std::string SampleTestName(const std::string& file) {
  std::string name;
  for (char c : file.substr(5, file.size() - 9)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace h263test
