#pragma once
// Integer helpers shared by the decoders: clamps and the rounding shift.
#include <cstdint>

namespace common {

template <typename T>
constexpr T Clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// clamp(value, 0, 255) as a byte.
constexpr std::uint8_t ClampToByte(int value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// value / 2^shift rounded half up (towards +infinity); shift 0 returns value.
constexpr int RoundShift(int value, int shift) { return shift == 0 ? value : (value + (1 << (shift - 1))) >> shift; }

}  // namespace common
