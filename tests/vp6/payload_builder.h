/*
 * Assembles VP6 frame headers bit by bit so that decoder tests can control each field, including
 * inconsistent ones. A header has two parts: raw bytes, which the header functions return, and a
 * boolean-coded part, which they append to the caller's BoolEncoder in the same call. Concatenate
 * then finishes the encoder and joins the two, so it has to come after the last write to that
 * encoder. KeyFramePayload runs this whole path for a key frame with nothing after the header;
 * inter frames need the caller to do the steps.
 */
#pragma once
// Builds frame headers (and minimal frames) for decoder tests.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bool_encoder.h"

namespace vp6test {

// Values are shifted and ORed into bytes without masking, so a field that is too wide spills into
// its neighbours. Keep quantiser within 0 to 63, separated and reservedBit at 0 or 1, profile
// within 0 to 3 and version within 0 to 31.
struct KeyHeaderFields {
  int quantiser = 20;
  int separated = 0;
  int version = 8;
  int profile = 3;
  int reservedBit = 0;
  // Reaches the stream only when separated is set or profile is 0; otherwise the two bytes are
  // left out and the value has no effect.
  int partitionOffset = 0;
  int rows = 9;      // macroblock rows
  int columns = 11;  // macroblock columns
  // Filter fields (profile non-zero).
  bool adaptive = false;
  int filterMode = 1;  // when not adaptive
  int varianceThreshold = 0;
  int vectorLengthCode = 0;
  int filterSelection = 0;
  int useHuffman = 0;
};

struct InterHeaderFields {
  int quantiser = 20;
  int separated = 0;
  int partitionOffset = 0;
  int goldenRefresh = 0;
  // Sent as one or two bits: 0 becomes a single 0, 2 becomes 1 then 0, and 3 becomes 1 then 1.
  int interFilterBits = 0;     // 0, 2 or 3 (profile non-zero)
  bool filterPresent = false;  // version above 7
  bool adaptive = false;
  int filterMode = 0;
  int varianceThreshold = 0;
  int vectorLengthCode = 0;
  int filterSelection = 0;
  int useHuffman = 0;
};

// The adaptive bit decides what follows: five bits of threshold and three of length code, or a
// single filter mode bit. The fields of the branch not taken are ignored.
inline void WriteFilterFields(BoolEncoder& e, bool adaptive, int filterMode, int threshold, int lengthCode,
                              int selection, int version) {
  e.Bool(adaptive ? 1 : 0, 128);
  if (adaptive) {
    e.Literal(static_cast<std::uint32_t>(threshold), 5);
    e.Literal(static_cast<std::uint32_t>(lengthCode), 3);
  } else {
    e.Bool(filterMode, 128);
  }
  if (version > 7) e.Literal(static_cast<std::uint32_t>(selection), 4);
}

// The header's fixed bytes; the boolean-coded part goes into `e` and follows.
inline std::vector<std::uint8_t> KeyFrameHeader(const KeyHeaderFields& f, BoolEncoder& e) {
  std::vector<std::uint8_t> bytes;
  // Quantiser 20 with separated 0 gives 40 (0x28). Up to quantiser 63 the top bit stays clear,
  // which tells a key frame from an inter frame.
  bytes.push_back(static_cast<std::uint8_t>((f.quantiser << 1) | f.separated));
  // The defaults, version 8 and profile 3, give 64 | 6 = 70 (0x46).
  bytes.push_back(static_cast<std::uint8_t>((f.version << 3) | (f.profile << 1) | f.reservedBit));
  if (f.separated || f.profile == 0) {
    // High byte first: an offset of 300 is written as 1, 44.
    bytes.push_back(static_cast<std::uint8_t>(f.partitionOffset >> 8));
    bytes.push_back(static_cast<std::uint8_t>(f.partitionOffset));
  }
  // The dimensions go in twice, as two successive rows and columns pairs, so both pairs always
  // agree here.
  e.Literal(static_cast<std::uint32_t>(f.rows), 8);
  e.Literal(static_cast<std::uint32_t>(f.columns), 8);
  e.Literal(static_cast<std::uint32_t>(f.rows), 8);
  e.Literal(static_cast<std::uint32_t>(f.columns), 8);
  e.Literal(0, 2);
  if (f.profile != 0)
    WriteFilterFields(e, f.adaptive, f.filterMode, f.varianceThreshold, f.vectorLengthCode, f.filterSelection,
                      f.version);
  e.Bool(f.useHuffman, 128);
  return bytes;
}

inline std::vector<std::uint8_t> InterFrameHeader(const InterHeaderFields& f, int profile, int version,
                                                  BoolEncoder& e) {
  std::vector<std::uint8_t> bytes;
  // The set top bit marks an inter frame; quantiser 20 gives 0x80 | 40 = 0xA8. Version and profile
  // are not in these bytes, so the caller must pass those of the preceding key frame.
  bytes.push_back(static_cast<std::uint8_t>(0x80 | (f.quantiser << 1) | f.separated));
  if (f.separated || profile == 0) {
    bytes.push_back(static_cast<std::uint8_t>(f.partitionOffset >> 8));
    bytes.push_back(static_cast<std::uint8_t>(f.partitionOffset));
  }
  e.Bool(f.goldenRefresh, 128);
  if (profile != 0) {
    e.Bool(f.interFilterBits != 0, 128);
    if (f.interFilterBits) e.Bool(f.interFilterBits == 3, 128);
    if (version > 7) {
      e.Bool(f.filterPresent, 128);
      if (f.filterPresent)
        WriteFilterFields(e, f.adaptive, f.filterMode, f.varianceThreshold, f.vectorLengthCode, f.filterSelection,
                          version);
    }
  }
  e.Bool(f.useHuffman, 128);
  return bytes;
}

// Header bytes followed by the finished boolean-coded part.
inline std::vector<std::uint8_t> Concatenate(std::vector<std::uint8_t> head, BoolEncoder& e) {
  const std::vector<std::uint8_t> tail = e.Finish();
  std::vector<std::uint8_t> bytes(head.size() + tail.size());
  std::copy(head.begin(), head.end(), bytes.begin());
  std::copy(tail.begin(), tail.end(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return bytes;
}

inline std::vector<std::uint8_t> KeyFramePayload(const KeyHeaderFields& f) {
  BoolEncoder e;
  std::vector<std::uint8_t> head = KeyFrameHeader(f, e);
  return Concatenate(std::move(head), e);
}

// A key frame of the default fields announcing rows x columns macroblocks.
inline std::vector<std::uint8_t> KeyFramePayloadOfSize(int rows, int columns) {
  KeyHeaderFields f;
  f.rows = rows;
  f.columns = columns;
  return KeyFramePayload(f);
}

}  // namespace vp6test
