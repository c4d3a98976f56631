// Payload splitting for elementary streams and FLV files.
#include "stream_input.h"

#include <cstdio>

#include "common/byte_order.h"
#include "file_bytes.h"

namespace vp6dec {

// Records are offsets into bytes, not copies, so they hold only while that buffer keeps its
// contents. A zero length gives an empty record.
std::vector<PayloadSpan> SplitLengthPrefixed(const std::vector<std::uint8_t>& bytes, const std::string& noun,
                                             std::vector<std::string>& warnings) {
  std::vector<PayloadSpan> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // Bytes 10 01 00 00 (hex) give 16 + 256 = 272. The top byte is widened before its shift so
    // that values from 0x80 up do not reach an int's sign bit.
    const std::size_t length =
        bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::size_t>(bytes[at + 3]) << 24);
    at += 4;
    // Comparing with the bytes left, rather than adding length to at, cannot overflow.
    if (length > bytes.size() - at) {
      warnings.push_back(noun + " " + std::to_string(records.size()) + " is truncated");
      return records;
    }
    records.push_back({at, length});
    at += length;
  }
  if (at != bytes.size()) warnings.push_back("trailing bytes after the last " + noun);
  return records;
}

void SplitElementaryStream(StreamInput& input) {
  for (const PayloadSpan& span : SplitLengthPrefixed(input.bytes, "payload", input.warnings))
    input.payloads.push_back(span);
}

void SplitFlv(StreamInput& input, FlvPayloadKind kind) {
  const std::vector<std::uint8_t>& b = input.bytes;
  if (b.size() < 9) return;
  // The FLV header stores its own size big-endian at byte 5, normally 9.
  std::size_t at = common::ReadBe32(&b[5]);
  bool seenKey = false;
  std::size_t tagIndex = 0;
  // at stands on the 4-byte size of the previous tag, which precedes each 11-byte tag header.
  // Starting from 9, the first tag is at 13 and its data at 24.
  while (at + 4 + 11 <= b.size()) {
    const std::uint8_t* tag = &b[at + 4];
    const std::uint8_t type = tag[0];
    const std::size_t size = common::ReadBe24(tag + 1);
    const std::size_t dataAt = at + 4 + 11;
    // Another type means the walk is no longer on a tag boundary it knows, so it ends with what
    // was collected.
    if (type != 8 && type != 9 && type != 18 && type != 20) break;
    if (size > b.size() - dataAt) {
      input.warnings.push_back("tag " + std::to_string(tagIndex) + " runs past the end of the file");
      break;
    }
    if (type == 9 && size >= 1) {
      const std::uint8_t* data = &b[dataAt];
      // 0x14 splits into frame type 1 (key) and codec 4, VP6; 0x25 into an inter frame of codec 5,
      // VP6 with alpha.
      const int frameType = data[0] >> 4;
      const int codec = data[0] & 15;
      const bool key = frameType == 1;
      if (frameType != 5 && (codec == 4 || codec == 5) && (seenKey || key)) {
        seenKey = true;
        if (codec == 4 && size >= 2) {
          if (kind == FlvPayloadKind::Picture) input.payloads.push_back({dataAt + 2, size - 2});
        } else if (codec == 5 && size >= 5) {
          const std::size_t alphaOffset = common::ReadBe24(data + 2);
          if (kind == FlvPayloadKind::Picture) {
            input.payloads.push_back({dataAt + 5, size - 5});
          } else if (alphaOffset <= size - 5) {
            input.payloads.push_back({dataAt + 5 + alphaOffset, size - 5 - alphaOffset});
          } else {
            input.warnings.push_back("tag " + std::to_string(tagIndex) + ": alpha offset beyond the tag");
          }
        } else {
          input.warnings.push_back("tag " + std::to_string(tagIndex) + " is too short for a VP6 payload");
        }
      }
    }
    at = dataAt + size;
    ++tagIndex;
  }
}

bool LoadStream(const std::string& path, FlvPayloadKind kind, StreamInput& input, std::string& error) {
  if (!ReadFileBytes(path, input.bytes, error)) return false;
  input.isFlv = input.bytes.size() >= 3 && input.bytes[0] == 'F' && input.bytes[1] == 'L' && input.bytes[2] == 'V';
  if (input.isFlv)
    SplitFlv(input, kind);
  else
    SplitElementaryStream(input);
  return true;
}

}  // namespace vp6dec
