#pragma once
// The block layer: intra DC, TCOEF events with both escape forms, and dequantisation.
#include <cstdint>

#include "common/bit_reader.h"
#include "h263/decode_error.h"
#include "h263/tables/vlc_tables.h"

namespace h263 {

// Reconstructed value of a level L != 0 at quantiser 1..31, clipped to -2048..2047.
constexpr int Dequantise(int level, int quantiser) {
  const int magnitude = level < 0 ? -level : level;
  const int a = quantiser * (2 * magnitude + 1) - ((quantiser & 1) == 0 ? 1 : 0);
  if (level > 0) return a > 2047 ? 2047 : a;
  return a > 2048 ? -2048 : -a;
}

// The intra DC coefficient from its 8-bit code; 0 for the invalid codes 0 and 128.
constexpr int IntraDcValue(std::uint32_t code) {
  if (code == 0 || code == 128) return 0;
  return code == 255 ? 1024 : static_cast<int>(8 * code);
}

struct BlockResult {
  DecodeError error = DecodeError::kNone;
  bool onlyFirst = true;  // no coefficient other than raster index 0 was set
};

// Reads the TCOEF events of a coded block into coefficients (raster order, all zero on entry),
// starting at scan position `start` (1 after an intra DC, else 0), through a bit window over reader's
// data. `version` is the header version.
//
// One refill of the window covers any event (at most 26 bits). Levels of
// coded events are at most 12, so their reconstruction needs no clipping (12 * 62 + 31 < 2047):
// |value| = 2 * quantiser * |level| + quantiser - (1 when quantiser is even).
inline BlockResult ReadCoefficients(common::BitWindow& blockWindow, const common::BitReader& reader,
                                    std::int16_t* coefficients, int start, int quantiser, std::uint32_t version) {
  BlockResult result;
  common::BitWindow window = blockWindow;  // a local copy stays in registers
  auto finish = [&](DecodeError error) {
    blockWindow = window;
    result.error = error;
    return result;
  };
  auto fail = [&](DecodeError error) {
    return finish(common::WindowOverread(window, reader) ? DecodeError::kTruncated : error);
  };
  const int twiceQuantiser = 2 * quantiser;
  const int offset = quantiser - ((quantiser & 1) == 0 ? 1 : 0);
  int position = start;
  int indices = 0;  // every raster index set, or-ed together
  for (;;) {
    common::RefillBitWindow(window, reader);
    const std::uint32_t bits = common::PeekWindow(window, kTcoefLookupBits + 1);
    const std::uint16_t entry = kTcoefLookup[bits >> 1];
    const int length = entry & 15;
    int last;
    int run;
    int value;
    if (length == 0) {
      return finish(common::WindowBitsLeft(window, reader) < kTcoefLookupBits ? DecodeError::kTruncated
                                                                              : DecodeError::kTcoef);
    }
    if ((entry >> 4 & 15) != 0) {
      last = entry >> 14;
      run = entry >> 8 & 63;
      const int magnitude = twiceQuantiser * (entry >> 4 & 15) + offset;
      value = (bits >> (kTcoefLookupBits - length)) & 1 ? -magnitude : magnitude;
      common::SkipWindow(window, length + 1);
    } else {
      // The escape code and its fixed-length event in one look: at most 7 + 1 + 7 + 11 = 26 bits.
      constexpr int kLongest = kTcoefEscapeLength + 1 + 7 + 11;
      const std::uint32_t escape = common::PeekWindow(window, kLongest);
      int level;
      if (version == 0) {
        constexpr int kFieldBits = 15;  // LAST, RUN (6), LEVEL (8)
        const std::uint32_t fields = escape >> (kLongest - kTcoefEscapeLength - kFieldBits) & ((1u << kFieldBits) - 1);
        common::SkipWindow(window, kTcoefEscapeLength + kFieldBits);
        last = static_cast<int>(fields >> 14);
        run = static_cast<int>(fields >> 8 & 63);
        level = static_cast<std::int8_t>(fields & 255);
        if (level == 0 || level == -128) return fail(DecodeError::kEscapeLevel);
      } else {
        const bool longLevel = (escape >> (kLongest - kTcoefEscapeLength - 1) & 1) != 0;
        const int levelBits = longLevel ? 11 : 7;
        const int fieldBits = 7 + levelBits;  // LAST, RUN (6), LEVEL
        const std::uint32_t fields =
            escape >> (kLongest - kTcoefEscapeLength - 1 - fieldBits) & ((1u << fieldBits) - 1);
        common::SkipWindow(window, kTcoefEscapeLength + 1 + fieldBits);
        last = static_cast<int>(fields >> (6 + levelBits));
        run = static_cast<int>(fields >> levelBits & 63);
        const int shift = 32 - levelBits;
        level = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields) << shift) >> shift;
        if (level == 0) return fail(DecodeError::kEscapeLevel);
      }
      value = Dequantise(level, quantiser);
    }
    position += run;
    if (position > 63) return fail(DecodeError::kScanPosition);
    const int index = kZigzag[position];
    coefficients[index] = static_cast<std::int16_t>(value);
    indices |= index;
    ++position;
    if (last) {
      result.onlyFirst = indices == 0;
      return finish(DecodeError::kNone);
    }
  }
}

}  // namespace h263
