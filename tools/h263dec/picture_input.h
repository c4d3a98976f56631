#pragma once
// The pictures h263dec decodes: the codec-2 video tags of an FLV file, or an elementary stream of
// bare pictures, each preceded by its length (32-bit little-endian), as the test-stream writer
// writes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace h263dec {

struct PictureSpan {
  std::size_t offset = 0;  // of the bare picture in PictureInput::bytes
  std::size_t length = 0;
  int frameType = 0;            // the FLV tag's frame type (1 key, 2 inter, 3 disposable); 0 in an elementary stream
  std::uint32_t timestamp = 0;  // the FLV tag's timestamp in milliseconds
};

struct PictureInput {
  std::vector<std::uint8_t> bytes;
  std::vector<PictureSpan> pictures;
  bool isFlv = false;
  std::vector<std::string> warnings;  // damaged tags, a truncated stream
};

// FLV: every video tag of codec 2 carrying a picture, in file order from the start (frame type 5
// and tags with only the header byte left out); the picture is the tag data after its first byte.
void SplitFlvPictures(PictureInput& input);
// Length-prefixed pictures; a truncated last one is reported and dropped.
void SplitElementaryPictures(PictureInput& input);
// Reads a file and splits it by its kind (FLV when it starts with "FLV").
bool LoadPictures(const std::string& path, PictureInput& input, std::string& error);

}  // namespace h263dec
