#pragma once
// A whole input file in memory, read in large blocks (a character iterator costs more than decoding
// a small picture).
#include <cstdint>
#include <string>
#include <vector>

namespace vp6dec {

// The bytes of the file at `path`; false with `error` set when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace vp6dec
