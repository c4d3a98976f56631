#pragma once
// The onMetaData reader: picks framerate, duration, width and height out of a script tag's AMF0
// ECMA array (or object), stepping over every other AMF0 value, nested ones included, and never
// reading past the tag data.

#include <cstdint>

namespace flv {

// The reader's targets: fields of the importer instance.
struct MetadataTargets {
  double& frameRate;
  double& durationSeconds;
  uint32_t& width;
  uint32_t& height;
};

// Keeps the smallest non-zero size seen: the value is taken when the field is 0 or the value is
// smaller; a value of 0 never replaces a known size.
inline void TakeSmallerSize(uint32_t& field, uint32_t value) {
  if (value != 0 && (field == 0 || value < field)) field = value;
}

// The picture size shown for one dimension: the coded size, or the metadata size where it crops less than
// one macroblock (16 pixels) from it; the metadata size alone while no coded size is known.
inline uint32_t ShownSize(uint32_t coded, uint32_t metadata) {
  if (coded == 0) return metadata;
  return metadata != 0 && metadata <= coded && coded - metadata < 16 ? metadata : coded;
}

// A double truncated toward zero to 64 bits and taken as unsigned 32 bits. A value outside the
// 64-bit range (or not a number) gives the processor's "integer indefinite", whose low bits are 0.
uint32_t TruncateToU32(double value);

// Containers (objects, arrays) nested deeper than this below the top-level array end the reading.
inline constexpr int kMetadataNestingLimit = 64;

// data: the script tag's data from its first byte; size: the tag's data size. Tags with another
// name, or whose value is neither an ECMA array nor an object, change nothing. A duration that is
// negative or not finite counts as absent and changes nothing.
void ParseOnMetaData(const uint8_t* data, uint32_t size, const MetadataTargets& targets);

}  // namespace flv
