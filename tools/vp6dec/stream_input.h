#pragma once
// The payloads vp6dec decodes: from an elementary stream (each payload
// preceded by its length, 32-bit little-endian) or from the video tags of an FLV file.
#include <cstdint>
#include <string>
#include <vector>

namespace vp6dec {

struct PayloadSpan {
  std::size_t offset;  // into StreamInput::bytes
  std::size_t length;
};

struct StreamInput {
  std::vector<std::uint8_t> bytes;
  std::vector<PayloadSpan> payloads;
  bool isFlv = false;
  std::vector<std::string> warnings;  // damaged tags or a truncated stream
};

enum class FlvPayloadKind { Picture, Alpha };

// The records of a length-prefixed stream (each preceded by its length, 32-bit little-endian), in
// order. A truncated last record is dropped and reported in `warnings` as "<noun> N is truncated";
// bytes after the last whole record as "trailing bytes after the last <noun>".
std::vector<PayloadSpan> SplitLengthPrefixed(const std::vector<std::uint8_t>& bytes, const std::string& noun,
                                             std::vector<std::string>& warnings);
// Splits an elementary stream; a truncated last payload is reported and dropped.
void SplitElementaryStream(StreamInput& input);
// Walks the FLV tag chain: the VP6 payloads of video tags in file order, from
// the first key frame on, without tags of frame type 5. For VP6 with alpha the
// picture payload runs to the end of the tag (alpha bytes included), as the
// importer hands it to the decoder; Alpha takes the alpha payloads instead.
void SplitFlv(StreamInput& input, FlvPayloadKind kind);
// Reads a file and splits it by its kind (FLV when it starts with "FLV").
bool LoadStream(const std::string& path, FlvPayloadKind kind, StreamInput& input, std::string& error);

}  // namespace vp6dec
