#include "flv/metadata.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "flv/byte_order.h"

namespace flv {
namespace {

enum AmfMarker : uint8_t { kNumber = 0, kBoolean = 1, kString = 2, kEcmaArray = 8, kReference = 7, kDate = 11 };

using FlvClipReader::ReadBe16;
using FlvClipReader::ReadBe32;

double ReadDouble(const uint8_t* p) {
  const uint64_t bits = (uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4);
  return std::bit_cast<double>(bits);
}

bool KeyIs(const uint8_t* key, uint32_t length, const char* name) {
  return length == std::strlen(name) && std::memcmp(key, name, length) == 0;
}

}  // namespace

uint32_t TruncateToU32(double value) {
  // 2^63 as a double; values in [-2^63, 2^63) convert exactly after truncation.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void ParseOnMetaData(const uint8_t* data, uint32_t size, const MetadataTargets& targets) {
  // `at` is the next byte to read; `Has(n)` tells whether n more bytes lie within the tag.
  uint64_t at = 0;
  const auto has = [&](uint64_t n) { return at + n <= size; };

  if (!has(3) || data[0] != kString) return;
  const uint32_t nameLength = ReadBe16(data + 1);
  at = 3;
  if (!has(nameLength)) return;
  if (std::strncmp(reinterpret_cast<const char*>(data + 3), "onMetaData", nameLength) != 0) return;
  at += nameLength;

  if (!has(5) || data[at] != kEcmaArray) return;
  const uint32_t count = ReadBe32(data + at + 1);
  at += 5;

  for (uint32_t property = 0; property < count; ++property) {
    if (!has(2)) return;
    const uint32_t keyLength = ReadBe16(data + at);
    at += 2;
    if (!has(uint64_t{keyLength} + 1)) return;
    const uint8_t* key = data + at;
    at += keyLength;
    const uint8_t marker = data[at++];

    uint64_t body = 0;
    switch (marker) {
      case kNumber: body = 8; break;
      case kBoolean: body = 1; break;
      case kReference: body = 2; break;
      case kDate: body = 10; break;
      case kString:
        if (!has(2)) return;
        body = 2 + uint64_t{ReadBe16(data + at)};
        break;
      default: return;  // a value that cannot be stepped over ends the reading
    }
    if (!has(body)) return;
    if (marker == kNumber) {
      const double value = ReadDouble(data + at);
      if (KeyIs(key, keyLength, "framerate")) {
        targets.frameRate = value;
      } else if (KeyIs(key, keyLength, "duration")) {
        targets.durationSeconds = value;
      } else if (KeyIs(key, keyLength, "width")) {
        TakeSmallerSize(targets.width, TruncateToU32(value));
      } else if (KeyIs(key, keyLength, "height")) {
        TakeSmallerSize(targets.height, TruncateToU32(value));
      }
    }
    at += body;
  }
}

}  // namespace flv
