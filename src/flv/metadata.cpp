#include "flv/metadata.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "flv/byte_order.h"

namespace flv {
namespace {

// AMF0 value markers.
enum AmfMarker : uint8_t {
  kNumber = 0,
  kBoolean = 1,
  kString = 2,
  kObject = 3,
  kMovieClip = 4,  // reserved: cannot be stepped over
  kNull = 5,
  kUndefined = 6,
  kReference = 7,
  kEcmaArray = 8,
  kObjectEnd = 9,
  kStrictArray = 10,
  kDate = 11,
  kLongString = 12,
  kUnsupported = 13,
  kRecordSet = 14,  // reserved: cannot be stepped over
  kXmlDocument = 15,
  kTypedObject = 16,
  kAmf3Switch = 17,  // the rest is AMF3: ends the reading
};

using FlvClipReader::ReadBe16;
using FlvClipReader::ReadBe32;

double ReadDouble(const uint8_t* p) {
  const uint64_t bits = (uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4);
  return std::bit_cast<double>(bits);
}

bool KeyIs(const uint8_t* key, uint32_t length, const char* name) {
  return length == std::strlen(name) && std::memcmp(key, name, length) == 0;
}

// A read position inside the tag data. Every read is checked against the tag end; a failed step
// means the value cannot be stepped over, which ends the reading of the tag.
class AmfCursor {
 public:
  AmfCursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  bool Has(uint64_t n) const { return at_ + n <= size_; }
  const uint8_t* Here() const { return data_ + at_; }
  bool Skip(uint64_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }
  bool ReadU8(uint8_t& value) {
    if (!Has(1)) return false;
    value = data_[at_++];
    return true;
  }
  bool ReadU16(uint32_t& value) {
    if (!Has(2)) return false;
    value = ReadBe16(data_ + at_);
    at_ += 2;
    return true;
  }
  bool ReadU32(uint32_t& value) {
    if (!Has(4)) return false;
    value = ReadBe32(data_ + at_);
    at_ += 4;
    return true;
  }

  // A property's key and its value marker. `key` points into the tag data.
  bool ReadKeyAndMarker(const uint8_t*& key, uint32_t& keyLength, uint8_t& marker) {
    if (!ReadU16(keyLength) || !Has(uint64_t{keyLength} + 1)) return false;
    key = Here();
    at_ += keyLength;
    return ReadU8(marker);
  }

  // Steps over the body of a value whose marker was just read. `depth` counts the containers the
  // value lies in below the top-level array.
  bool StepValue(uint8_t marker, int depth) {
    uint32_t length = 0;
    switch (marker) {
      case kNumber: return Skip(8);
      case kBoolean: return Skip(1);
      case kString: return ReadU16(length) && Skip(length);
      case kNull:
      case kUndefined:
      case kUnsupported:
      case kObjectEnd: return true;  // no body
      case kReference: return Skip(2);
      case kDate: return Skip(10);
      case kLongString:
      case kXmlDocument: return ReadU32(length) && Skip(length);
      case kObject: return StepProperties(depth + 1);
      case kEcmaArray: return Skip(4) && StepProperties(depth + 1);  // the count is advisory
      case kTypedObject: return ReadU16(length) && Skip(length) && StepProperties(depth + 1);
      case kStrictArray: {
        if (!ReadU32(length) || depth + 1 > kMetadataNestingLimit) return false;
        // Every element takes at least its marker byte, so the loop ends with the tag data.
        for (uint32_t i = 0; i < length; ++i) {
          uint8_t element = 0;
          if (!ReadU8(element) || !StepValue(element, depth + 1)) return false;
        }
        return true;
      }
      default: return false;  // reserved markers and the AMF3 switch
    }
  }

  // Steps over the properties of an object or array up to and including its object-end marker.
  bool StepProperties(int depth) {
    if (depth > kMetadataNestingLimit) return false;
    for (;;) {
      const uint8_t* key = nullptr;
      uint32_t keyLength = 0;
      uint8_t marker = 0;
      if (!ReadKeyAndMarker(key, keyLength, marker)) return false;
      if (marker == kObjectEnd) return true;
      if (!StepValue(marker, depth)) return false;
    }
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

void ApplyNumber(const uint8_t* key, uint32_t keyLength, double value, const MetadataTargets& targets) {
  if (KeyIs(key, keyLength, "framerate")) {
    targets.frameRate = value;
  } else if (KeyIs(key, keyLength, "duration")) {
    if (std::isfinite(value) && value >= 0) targets.durationSeconds = value;
  } else if (KeyIs(key, keyLength, "width")) {
    TakeSmallerSize(targets.width, TruncateToU32(value));
  } else if (KeyIs(key, keyLength, "height")) {
    TakeSmallerSize(targets.height, TruncateToU32(value));
  }
}

}  // namespace

uint32_t TruncateToU32(double value) {
  // 2^63 as a double; values in [-2^63, 2^63) convert exactly after truncation.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void ParseOnMetaData(const uint8_t* data, uint32_t size, const MetadataTargets& targets) {
  AmfCursor cursor(data, size);
  uint8_t marker = 0;
  uint32_t nameLength = 0;
  if (!cursor.ReadU8(marker) || marker != kString || !cursor.ReadU16(nameLength) || !cursor.Has(nameLength)) return;
  // Compared as zero-terminated strings over at most the name's length: a prefix of the name passes.
  if (std::strncmp(reinterpret_cast<const char*>(cursor.Here()), "onMetaData", nameLength) != 0) return;
  cursor.Skip(nameLength);

  // An ECMA array is read for as many properties as it declares; an object up to its end marker.
  uint8_t valueMarker = 0;
  if (!cursor.ReadU8(valueMarker)) return;
  uint64_t count = UINT64_MAX;
  if (valueMarker == kEcmaArray) {
    uint32_t declared = 0;
    if (!cursor.ReadU32(declared)) return;
    count = declared;
  } else if (valueMarker != kObject) {
    return;
  }

  for (uint64_t property = 0; property < count; ++property) {
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    if (!cursor.ReadKeyAndMarker(key, keyLength, marker) || marker == kObjectEnd) return;
    if (marker == kNumber && cursor.Has(8)) ApplyNumber(key, keyLength, ReadDouble(cursor.Here()), targets);
    if (!cursor.StepValue(marker, 0)) return;
  }
}

}  // namespace flv
