#pragma once
// Per-quantiser tables of the post-processing filters, indexed by the decoder's quantiserAverage
// (0..63).
#include <array>
#include <cstdint>

#include "vp6/tables/quant_tables.h"

namespace vp6 {

// Edge threshold t(q): the luma DC quantiser value / 2 + 2.
inline constexpr std::array<std::int32_t, 64> kEdgeThreshold = [] {
  std::array<std::int32_t, 64> t{};
  for (int q = 0; q < 64; ++q) t[q] = kDcQuantTable[q] / 2 + 2;
  return t;
}();

// Bounding limit L(q) of the bounded correction.
// clang-format off
inline constexpr std::array<std::int32_t, 64> kPostBoundLimit = {
    15, 15, 15, 15, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 8, 8,
    8,  8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7, 7, 7,
    6,  6,  6,  6,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4, 4, 3,
    3,  3,  3,  3,  3,  2,  2,  2,  2,  2,  1,  1,  1,  0, 0, 0};
// clang-format on

// Dering strength g(q).
// clang-format off
inline constexpr std::array<std::int32_t, 64> kDeringStrength = {
    9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5,
    4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0};
// clang-format on

// Dering edge weight c(q): the (non-positive) weight of a neighbour across a strong edge.
// clang-format off
inline constexpr std::array<std::int32_t, 64> kDeringEdgeWeight = {
    -12, -11, -10, -10, -9, -9, -9, -9, -6, -6, -6, -6, -6, -6, -6, -6,
    -4,  -4,  -4,  -4,  -4, -4, -4, -4, -2, -2, -2, -2, -2, -2, -2, -2,
    -2,  -2,  -2,  -2,  -2, -2, -2, -2, 0,  0,  0,  0,  0,  0,  0,  0,
    0,   0,   0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
// clang-format on

}  // namespace vp6
