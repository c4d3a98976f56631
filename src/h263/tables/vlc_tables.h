#pragma once
// The variable-length codes of the macroblock and block layers, as constexpr data in the order the
// stream's tables list them, and the lookup tables built from them at compile time.
//
// Codes are written MSB first as binary literals grouped by four from the first bit, with their
// length in bits. A code table is searched by peeking at its longest code length: the lookup entry
// at those bits holds the matching code's length (0: no code starts with these bits) and its value.
#include <array>
#include <cstddef>
#include <cstdint>

namespace h263 {

enum class MbType : std::uint8_t {
  kInter = 0,     // one vector, residual
  kInterQ = 1,    // one vector, quantiser change, residual
  kInter4v = 2,   // four vectors, residual
  kIntra = 3,     // no prediction
  kIntraQ = 4,    // no prediction, quantiser change
  kStuffing = 5,  // nothing decoded; the macroblock position does not advance
};

struct McbpcCode {
  std::uint16_t code;
  std::uint8_t length;
  MbType type;
  std::uint8_t cbpc;  // two bits: Cb (U) first, then Cr (V)
};

struct CbpyCode {
  std::uint8_t code;
  std::uint8_t length;
  std::uint8_t cbpy;  // pattern of an intra macroblock, Y0 in the top bit; inter macroblocks use 15 - cbpy
};

struct MvdCode {
  std::uint16_t code;  // sign bit included
  std::uint8_t length;
  std::int8_t value;  // difference in half-pel units
};

struct TcoefCode {
  std::uint16_t code;   // without the sign bit that follows every code
  std::uint8_t length;  // without the sign bit
  std::uint8_t last;
  std::uint8_t run;
  std::uint8_t level;  // magnitude
};

// MCBPC of intra pictures, indexed by nothing (a code list): INTRA and INTRA+Q with each CBPC, then stuffing.
inline constexpr std::array<McbpcCode, 9> kMcbpcIntraCodes = {{
    {0b1, 1, MbType::kIntra, 0},
    {0b001, 3, MbType::kIntra, 1},
    {0b010, 3, MbType::kIntra, 2},
    {0b011, 3, MbType::kIntra, 3},
    {0b0001, 4, MbType::kIntraQ, 0},
    {0b0000'01, 6, MbType::kIntraQ, 1},
    {0b0000'10, 6, MbType::kIntraQ, 2},
    {0b0000'11, 6, MbType::kIntraQ, 3},
    {0b0000'0000'1, 9, MbType::kStuffing, 0},
}};

// MCBPC of inter pictures (after COD = 0), a code list: by macroblock type 0..4, each with CBPC 0..3,
// then stuffing.
inline constexpr std::array<McbpcCode, 21> kMcbpcInterCodes = {{
    {0b1, 1, MbType::kInter, 0},
    {0b0011, 4, MbType::kInter, 1},
    {0b0010, 4, MbType::kInter, 2},
    {0b0001'01, 6, MbType::kInter, 3},
    {0b011, 3, MbType::kInterQ, 0},
    {0b0000'111, 7, MbType::kInterQ, 1},
    {0b0000'110, 7, MbType::kInterQ, 2},
    {0b0000'0010'1, 9, MbType::kInterQ, 3},
    {0b010, 3, MbType::kInter4v, 0},
    {0b0000'101, 7, MbType::kInter4v, 1},
    {0b0000'100, 7, MbType::kInter4v, 2},
    {0b0000'0101, 8, MbType::kInter4v, 3},
    {0b0001'1, 5, MbType::kIntra, 0},
    {0b0000'0100, 8, MbType::kIntra, 1},
    {0b0000'0011, 8, MbType::kIntra, 2},
    {0b0000'011, 7, MbType::kIntra, 3},
    {0b0001'00, 6, MbType::kIntraQ, 0},
    {0b0000'0010'0, 9, MbType::kIntraQ, 1},
    {0b0000'0001'1, 9, MbType::kIntraQ, 2},
    {0b0000'0001'0, 9, MbType::kIntraQ, 3},
    {0b0000'0000'1, 9, MbType::kStuffing, 0},
}};

// CBPY, a code list ordered by the intra pattern 0..15.
inline constexpr std::array<CbpyCode, 16> kCbpyCodes = {{
    {0b0011, 4, 0b0000},
    {0b0010'1, 5, 0b0001},
    {0b0010'0, 5, 0b0010},
    {0b1001, 4, 0b0011},
    {0b0001'1, 5, 0b0100},
    {0b0111, 4, 0b0101},
    {0b0000'10, 6, 0b0110},
    {0b1011, 4, 0b0111},
    {0b0001'0, 5, 0b1000},
    {0b0000'11, 6, 0b1001},
    {0b0101, 4, 0b1010},
    {0b1010, 4, 0b1011},
    {0b0100, 4, 0b1100},
    {0b1000, 4, 0b1101},
    {0b0110, 4, 0b1110},
    {0b11, 2, 0b1111},
}};

// MVD, a code list ordered by the difference -32..+32 (sign bit: 0 positive, 1 negative).
inline constexpr std::array<MvdCode, 65> kMvdCodes = {{
    {0b0000'0000'0010'1, 13, -32},
    {0b0000'0000'0011'1, 13, -31},
    {0b0000'0000'0101, 12, -30},
    {0b0000'0000'0111, 12, -29},
    {0b0000'0000'1001, 12, -28},
    {0b0000'0000'1011, 12, -27},
    {0b0000'0000'1101, 12, -26},
    {0b0000'0000'1111, 12, -25},
    {0b0000'0001'001, 11, -24},
    {0b0000'0001'011, 11, -23},
    {0b0000'0001'101, 11, -22},
    {0b0000'0001'111, 11, -21},
    {0b0000'0010'001, 11, -20},
    {0b0000'0010'011, 11, -19},
    {0b0000'0010'101, 11, -18},
    {0b0000'0010'111, 11, -17},
    {0b0000'0011'001, 11, -16},
    {0b0000'0011'011, 11, -15},
    {0b0000'0011'101, 11, -14},
    {0b0000'0011'111, 11, -13},
    {0b0000'0100'001, 11, -12},
    {0b0000'0100'011, 11, -11},
    {0b0000'0100'11, 10, -10},
    {0b0000'0101'01, 10, -9},
    {0b0000'0101'11, 10, -8},
    {0b0000'0111, 8, -7},
    {0b0000'1001, 8, -6},
    {0b0000'1011, 8, -5},
    {0b0000'111, 7, -4},
    {0b0001'1, 5, -3},
    {0b0011, 4, -2},
    {0b011, 3, -1},
    {0b1, 1, 0},
    {0b010, 3, 1},
    {0b0010, 4, 2},
    {0b0001'0, 5, 3},
    {0b0000'110, 7, 4},
    {0b0000'1010, 8, 5},
    {0b0000'1000, 8, 6},
    {0b0000'0110, 8, 7},
    {0b0000'0101'10, 10, 8},
    {0b0000'0101'00, 10, 9},
    {0b0000'0100'10, 10, 10},
    {0b0000'0100'010, 11, 11},
    {0b0000'0100'000, 11, 12},
    {0b0000'0011'110, 11, 13},
    {0b0000'0011'100, 11, 14},
    {0b0000'0011'010, 11, 15},
    {0b0000'0011'000, 11, 16},
    {0b0000'0010'110, 11, 17},
    {0b0000'0010'100, 11, 18},
    {0b0000'0010'010, 11, 19},
    {0b0000'0010'000, 11, 20},
    {0b0000'0001'110, 11, 21},
    {0b0000'0001'100, 11, 22},
    {0b0000'0001'010, 11, 23},
    {0b0000'0001'000, 11, 24},
    {0b0000'0000'1110, 12, 25},
    {0b0000'0000'1100, 12, 26},
    {0b0000'0000'1010, 12, 27},
    {0b0000'0000'1000, 12, 28},
    {0b0000'0000'0110, 12, 29},
    {0b0000'0000'0100, 12, 30},
    {0b0000'0000'0011'0, 13, 31},
    {0b0000'0000'0010'0, 13, 32},
}};

// TCOEF, a code list: events with LAST = 0 by run, then level, then LAST = 1 (comment: the event's
// number). Each code is followed by a sign bit (0: positive level).
inline constexpr std::array<TcoefCode, 102> kTcoefCodes = {{
    {0b10, 2, 0, 0, 1},                // 0
    {0b1111, 4, 0, 0, 2},              // 1
    {0b0101'01, 6, 0, 0, 3},           // 2
    {0b0010'111, 7, 0, 0, 4},          // 3
    {0b0001'1111, 8, 0, 0, 5},         // 4
    {0b0001'0010'1, 9, 0, 0, 6},       // 5
    {0b0001'0010'0, 9, 0, 0, 7},       // 6
    {0b0000'1000'01, 10, 0, 0, 8},     // 7
    {0b0000'1000'00, 10, 0, 0, 9},     // 8
    {0b0000'0000'111, 11, 0, 0, 10},   // 9
    {0b0000'0000'110, 11, 0, 0, 11},   // 10
    {0b0000'0100'000, 11, 0, 0, 12},   // 11
    {0b110, 3, 0, 1, 1},               // 12
    {0b0101'00, 6, 0, 1, 2},           // 13
    {0b0001'1110, 8, 0, 1, 3},         // 14
    {0b0000'0011'11, 10, 0, 1, 4},     // 15
    {0b0000'0100'001, 11, 0, 1, 5},    // 16
    {0b0000'0101'0000, 12, 0, 1, 6},   // 17
    {0b1110, 4, 0, 2, 1},              // 18
    {0b0001'1101, 8, 0, 2, 2},         // 19
    {0b0000'0011'10, 10, 0, 2, 3},     // 20
    {0b0000'0101'0001, 12, 0, 2, 4},   // 21
    {0b0110'1, 5, 0, 3, 1},            // 22
    {0b0001'0001'1, 9, 0, 3, 2},       // 23
    {0b0000'0011'01, 10, 0, 3, 3},     // 24
    {0b0110'0, 5, 0, 4, 1},            // 25
    {0b0001'0001'0, 9, 0, 4, 2},       // 26
    {0b0000'0101'0010, 12, 0, 4, 3},   // 27
    {0b0101'1, 5, 0, 5, 1},            // 28
    {0b0000'0011'00, 10, 0, 5, 2},     // 29
    {0b0000'0101'0011, 12, 0, 5, 3},   // 30
    {0b0100'11, 6, 0, 6, 1},           // 31
    {0b0000'0010'11, 10, 0, 6, 2},     // 32
    {0b0000'0101'0100, 12, 0, 6, 3},   // 33
    {0b0100'10, 6, 0, 7, 1},           // 34
    {0b0000'0010'10, 10, 0, 7, 2},     // 35
    {0b0100'01, 6, 0, 8, 1},           // 36
    {0b0000'0010'01, 10, 0, 8, 2},     // 37
    {0b0100'00, 6, 0, 9, 1},           // 38
    {0b0000'0010'00, 10, 0, 9, 2},     // 39
    {0b0010'110, 7, 0, 10, 1},         // 40
    {0b0000'0101'0101, 12, 0, 10, 2},  // 41
    {0b0010'101, 7, 0, 11, 1},         // 42
    {0b0010'100, 7, 0, 12, 1},         // 43
    {0b0001'1100, 8, 0, 13, 1},        // 44
    {0b0001'1011, 8, 0, 14, 1},        // 45
    {0b0001'0000'1, 9, 0, 15, 1},      // 46
    {0b0001'0000'0, 9, 0, 16, 1},      // 47
    {0b0000'1111'1, 9, 0, 17, 1},      // 48
    {0b0000'1111'0, 9, 0, 18, 1},      // 49
    {0b0000'1110'1, 9, 0, 19, 1},      // 50
    {0b0000'1110'0, 9, 0, 20, 1},      // 51
    {0b0000'1101'1, 9, 0, 21, 1},      // 52
    {0b0000'1101'0, 9, 0, 22, 1},      // 53
    {0b0000'0100'010, 11, 0, 23, 1},   // 54
    {0b0000'0100'011, 11, 0, 24, 1},   // 55
    {0b0000'0101'0110, 12, 0, 25, 1},  // 56
    {0b0000'0101'0111, 12, 0, 26, 1},  // 57
    {0b0111, 4, 1, 0, 1},              // 58
    {0b0000'1100'1, 9, 1, 0, 2},       // 59
    {0b0000'0000'101, 11, 1, 0, 3},    // 60
    {0b0011'11, 6, 1, 1, 1},           // 61
    {0b0000'0000'100, 11, 1, 1, 2},    // 62
    {0b0011'10, 6, 1, 2, 1},           // 63
    {0b0011'01, 6, 1, 3, 1},           // 64
    {0b0011'00, 6, 1, 4, 1},           // 65
    {0b0010'011, 7, 1, 5, 1},          // 66
    {0b0010'010, 7, 1, 6, 1},          // 67
    {0b0010'001, 7, 1, 7, 1},          // 68
    {0b0010'000, 7, 1, 8, 1},          // 69
    {0b0001'1010, 8, 1, 9, 1},         // 70
    {0b0001'1001, 8, 1, 10, 1},        // 71
    {0b0001'1000, 8, 1, 11, 1},        // 72
    {0b0001'0111, 8, 1, 12, 1},        // 73
    {0b0001'0110, 8, 1, 13, 1},        // 74
    {0b0001'0101, 8, 1, 14, 1},        // 75
    {0b0001'0100, 8, 1, 15, 1},        // 76
    {0b0001'0011, 8, 1, 16, 1},        // 77
    {0b0000'1100'0, 9, 1, 17, 1},      // 78
    {0b0000'1011'1, 9, 1, 18, 1},      // 79
    {0b0000'1011'0, 9, 1, 19, 1},      // 80
    {0b0000'1010'1, 9, 1, 20, 1},      // 81
    {0b0000'1010'0, 9, 1, 21, 1},      // 82
    {0b0000'1001'1, 9, 1, 22, 1},      // 83
    {0b0000'1001'0, 9, 1, 23, 1},      // 84
    {0b0000'1000'1, 9, 1, 24, 1},      // 85
    {0b0000'0001'11, 10, 1, 25, 1},    // 86
    {0b0000'0001'10, 10, 1, 26, 1},    // 87
    {0b0000'0001'01, 10, 1, 27, 1},    // 88
    {0b0000'0001'00, 10, 1, 28, 1},    // 89
    {0b0000'0100'100, 11, 1, 29, 1},   // 90
    {0b0000'0100'101, 11, 1, 30, 1},   // 91
    {0b0000'0100'110, 11, 1, 31, 1},   // 92
    {0b0000'0100'111, 11, 1, 32, 1},   // 93
    {0b0000'0101'1000, 12, 1, 33, 1},  // 94
    {0b0000'0101'1001, 12, 1, 34, 1},  // 95
    {0b0000'0101'1010, 12, 1, 35, 1},  // 96
    {0b0000'0101'1011, 12, 1, 36, 1},  // 97
    {0b0000'0101'1100, 12, 1, 37, 1},  // 98
    {0b0000'0101'1101, 12, 1, 38, 1},  // 99
    {0b0000'0101'1110, 12, 1, 39, 1},  // 100
    {0b0000'0101'1111, 12, 1, 40, 1},  // 101
}};

// The ESCAPE code of TCOEF (no sign bit follows; a fixed-length event does).
inline constexpr std::uint16_t kTcoefEscapeCode = 0b0000'011;
inline constexpr int kTcoefEscapeLength = 7;

// Raster index (8 * row + column) of the coefficient at each scan position 0..63.
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// --- Lookup tables ----------------------------------------------------------------------------

inline constexpr int kMcbpcLookupBits = 9;
inline constexpr int kCbpyLookupBits = 6;
inline constexpr int kMvdLookupBits = 12;  // MVD magnitude codes, the sign bit not included
inline constexpr int kTcoefLookupBits = 12;

// MCBPC lookup entry: bits 0..3 length (0: no code), bits 4..6 MbType, bits 7..8 CBPC.
template <std::size_t N>
constexpr std::array<std::uint16_t, 1 << kMcbpcLookupBits> BuildMcbpcLookup(const std::array<McbpcCode, N>& codes) {
  std::array<std::uint16_t, 1 << kMcbpcLookupBits> lookup{};
  for (const McbpcCode& c : codes) {
    const int shift = kMcbpcLookupBits - c.length;
    for (int i = 0; i < (1 << shift); ++i) {
      lookup[(c.code << shift) | i] =
          static_cast<std::uint16_t>(c.length | (static_cast<int>(c.type) << 4) | (c.cbpc << 7));
    }
  }
  return lookup;
}

inline constexpr auto kMcbpcIntraLookup = BuildMcbpcLookup(kMcbpcIntraCodes);  // indexed by the next 9 bits
inline constexpr auto kMcbpcInterLookup = BuildMcbpcLookup(kMcbpcInterCodes);  // indexed by the next 9 bits

// CBPY lookup, indexed by the next 6 bits: bits 0..3 the intra pattern, bits 4..7 the length (0: no code).
inline constexpr auto kCbpyLookup = [] {
  std::array<std::uint8_t, 1 << kCbpyLookupBits> lookup{};
  for (const CbpyCode& c : kCbpyCodes) {
    const int shift = kCbpyLookupBits - c.length;
    for (int i = 0; i < (1 << shift); ++i)
      lookup[(c.code << shift) | i] = static_cast<std::uint8_t>(c.cbpy | (c.length << 4));
  }
  return lookup;
}();

// MVD lookup, indexed by the next 12 bits: the magnitude code without its sign bit. Bits 0..3 the
// magnitude code's length (0: no code), bits 4..9 the magnitude 0..32; a non-zero magnitude is followed
// by its sign bit.
inline constexpr auto kMvdLookup = [] {
  std::array<std::uint16_t, 1 << kMvdLookupBits> lookup{};
  for (const MvdCode& c : kMvdCodes) {
    const int length = c.value == 0 ? c.length : c.length - 1;
    const int code = c.value == 0 ? c.code : c.code >> 1;
    const int magnitude = c.value < 0 ? -c.value : c.value;
    const int shift = kMvdLookupBits - length;
    for (int i = 0; i < (1 << shift); ++i)
      lookup[(code << shift) | i] = static_cast<std::uint16_t>(length | (magnitude << 4));
  }
  return lookup;
}();

// TCOEF lookup, indexed by the next 12 bits (a code without its sign bit). Bits 0..3 the length
// (0: no code), bits 4..7 the level magnitude (0: ESCAPE), bits 8..13 the run, bit 14 LAST.
inline constexpr auto kTcoefLookup = [] {
  std::array<std::uint16_t, 1 << kTcoefLookupBits> lookup{};
  for (const TcoefCode& c : kTcoefCodes) {
    const int shift = kTcoefLookupBits - c.length;
    for (int i = 0; i < (1 << shift); ++i) {
      lookup[(c.code << shift) | i] =
          static_cast<std::uint16_t>(c.length | (c.level << 4) | (c.run << 8) | (c.last << 14));
    }
  }
  const int shift = kTcoefLookupBits - kTcoefEscapeLength;
  for (int i = 0; i < (1 << shift); ++i) lookup[(kTcoefEscapeCode << shift) | i] = kTcoefEscapeLength;
  return lookup;
}();

}  // namespace h263
