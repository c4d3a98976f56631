// Quantiser and scan tables of the dequantisation stage.
#pragma once

#include <array>
#include <cstdint>

namespace vp6 {

// AC quantiser value by frame quantiser 0..63; the AC factor is the value times 4.
// clang-format off
inline constexpr std::array<uint8_t, 64> kAcQuantTable = {
    94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
    50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
    16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// clang-format on

// DC quantiser value by frame quantiser 0..63; the DC factor is the value times 4.
// clang-format off
inline constexpr std::array<uint8_t, 64> kDcQuantTable = {
    47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
    40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
    25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
    16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
// clang-format on

// Raster position (row * 8 + column) by zigzag position 0..63.
// clang-format off
inline constexpr std::array<uint8_t, 64> kZigzagTable = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// clang-format on

}  // namespace vp6
