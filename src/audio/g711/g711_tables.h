#pragma once
// G.711 expansion: each 8-bit code to its linear value on a 16-bit scale (A-law's 13-bit and µ-law's
// 14-bit magnitudes shifted up), built at compile time from the standard's segment rule.
#include <array>
#include <cstdint>

namespace audio {

// A-law: even bits inverted on the line; sign bit set = positive; segment 0 is linear, segment s > 0
// has the implicit leading one and a step of 2^s in 13-bit units (values are the segment midpoints).
constexpr std::int16_t ExpandALaw(std::uint8_t code) {
  const int a = code ^ 0x55;
  const int exponent = (a >> 4) & 7;
  const int mantissa = a & 0x0F;
  const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

// µ-law: all bits inverted on the line; sign bit set (after inversion) = negative; the magnitude is
// ((2 * mantissa + 33) << segment) - 33 in 14-bit units.
constexpr std::int16_t ExpandMuLaw(std::uint8_t code) {
  const int u = static_cast<std::uint8_t>(~code);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> MakeExpansionTable() {
  std::array<std::int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<std::uint8_t>(code));
  return table;
}

// Indexed by the code byte as it appears in the stream.
inline constexpr std::array<std::int16_t, 256> kALawTable = MakeExpansionTable<ExpandALaw>();
inline constexpr std::array<std::int16_t, 256> kMuLawTable = MakeExpansionTable<ExpandMuLaw>();

}  // namespace audio
