// Picture splitting for FLV files and elementary streams.
#include "picture_input.h"

#include <cstdio>

#include "common/byte_order.h"
#include "file_bytes.h"
#include "stream_input.h"

namespace h263dec {

// Finds where each picture lies in the loaded bytes and records its offset and length without
// copying it. LoadPictures fills the bytes first and then picks the FLV or the length-prefixed
// splitter by the first three bytes. Damage adds a warning and ends the FLV walk, but the pictures
// found so far are kept.
void SplitFlvPictures(PictureInput& input) {
  const std::vector<std::uint8_t>& b = input.bytes;
  if (b.size() < 9) {
    input.warnings.push_back("FLV header is truncated");
    return;
  }
  std::size_t at = common::ReadBe32(&b[5]);
  std::size_t tagIndex = 0;
  // Each step skips the 4-byte size of the previous tag and needs a full 11-byte tag header: with
  // at = 9 the data starts at 24.
  while (at + 4 + 11 <= b.size()) {
    const std::uint8_t* tag = &b[at + 4];
    const std::uint8_t type = tag[0] & 0x1F;
    const std::size_t size = common::ReadBe24(tag + 1);
    const std::size_t dataAt = at + 4 + 11;
    if (type != 8 && type != 9 && type != 18) {
      input.warnings.push_back("tag " + std::to_string(tagIndex) + " has the unknown type " + std::to_string(type));
      break;
    }
    // The loop condition keeps dataAt within the file, so this subtraction cannot wrap.
    if (size > b.size() - dataAt) {
      input.warnings.push_back("tag " + std::to_string(tagIndex) + " runs past the end of the file");
      break;
    }
    if (type == 9 && size > 1) {
      const int frameType = b[dataAt] >> 4;
      const int codec = b[dataAt] & 15;
      // The fourth byte holds the top bits: 0x000010 with 1 gives 0x01000010.
      const std::uint32_t timestamp = common::ReadBe24(tag + 4) | (std::uint32_t{tag[7]} << 24);
      if (codec == 2 && frameType != 5) input.pictures.push_back({dataAt + 1, size - 1, frameType, timestamp});
    }
    at = dataAt + size;
    ++tagIndex;
  }
}

void SplitElementaryPictures(PictureInput& input) {
  for (const vp6dec::PayloadSpan& span : vp6dec::SplitLengthPrefixed(input.bytes, "picture", input.warnings))
    input.pictures.push_back({span.offset, span.length, 0, 0});
}

bool LoadPictures(const std::string& path, PictureInput& input, std::string& error) {
  if (!vp6dec::ReadFileBytes(path, input.bytes, error)) return false;
  input.isFlv = input.bytes.size() >= 3 && input.bytes[0] == 'F' && input.bytes[1] == 'L' && input.bytes[2] == 'V';
  if (input.isFlv) {
    SplitFlvPictures(input);
  } else {
    SplitElementaryPictures(input);
  }
  return true;
}

}  // namespace h263dec
