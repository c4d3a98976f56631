// Fuzz target: the onMetaData reader on raw script-tag data, twice in a row (the second tag meets
// the fields the first one left), reading from a copy of exactly the tag's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flv/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double frameRate = 0, duration = 0;
  std::uint32_t width = 0, height = 0;
  const flv::MetadataTargets targets{frameRate, duration, width, height};
  // A first byte splits the input into two tags (the second may be empty).
  const std::size_t split = size == 0 ? 0 : data[0] * (size - 1) / 255;
  const std::vector<std::uint8_t> first(data + (size > 0 ? 1 : 0), data + (size > 0 ? 1 : 0) + split);
  const std::vector<std::uint8_t> second(data + (size > 0 ? 1 : 0) + split, data + size);

  flv::ParseOnMetaData(first.data(), static_cast<std::uint32_t>(first.size()), targets);
  flv::ParseOnMetaData(second.data(), static_cast<std::uint32_t>(second.size()), targets);
  // The whole input as one tag, with the size told one byte short of the data.
  const std::vector<std::uint8_t> whole(data, data + size);
  if (!whole.empty()) flv::ParseOnMetaData(whole.data(), static_cast<std::uint32_t>(whole.size() - 1), targets);
  return 0;
}
