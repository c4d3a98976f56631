#pragma once
// The decoder configuration record of an FLV H.264 sequence header: the unit length size and the
// sequence and picture parameter sets.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

struct AvcConfig {
  int lengthSize = 4;                                   // bytes before each unit of the payloads: 1, 2 or 4
  std::vector<std::vector<std::uint8_t>> sequenceSets;  // whole units, header byte first
  std::vector<std::vector<std::uint8_t>> pictureSets;
};

// Parses a record. Returns null on success, else why not.
const char* ParseAvcConfig(const std::uint8_t* data, std::size_t size, AvcConfig* config);

}  // namespace h264
