/*
 * Reads a whole file by growing the vector one block ahead of each read and trimming it to what
 * arrived; if the open fails, the caller's vector keeps its old contents.
 */
#include "file_bytes.h"

#include <fstream>

namespace vp6dec {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  bytes.clear();
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    file.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kChunk));
    // A short last block sets the stream's fail bit, so it is kept here before the loop ends;
    // bad() below then tells a read error from plain end of file.
    bytes.resize(had + static_cast<std::size_t>(file.gcount()));
    if (!file) break;
  }
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace vp6dec
