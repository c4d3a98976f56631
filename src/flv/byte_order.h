#pragma once
// FLV and AMF0 numbers are big-endian; the readers live in common/.
#include <cstdint>

#include "common/byte_order.h"

namespace FlvClipReader {

using common::ReadBe16;
using common::ReadBe24;
using common::ReadBe32;

// A tag header's timestamp: bits 0-23 at byte 4, bits 24-31 at byte 7.
inline std::uint32_t TagTimestamp(const std::uint8_t* tagHeader) {
  return ReadBe24(tagHeader + 4) | (std::uint32_t{tagHeader[7]} << 24);
}

}  // namespace FlvClipReader
