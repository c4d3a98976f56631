#pragma once
// Constants of the inverse transform and of chroma vector rounding.
#include <array>
#include <cstdint>

namespace h263 {

// Inverse transform basis, indexed by [sample position x][frequency u]:
// floor(8192 * c(u) / 2 * cos((2x + 1) * u * pi / 16) + 0.5), c(0) = 1 / sqrt(2), c(u > 0) = 1.
// Every row's absolute sum is at most 21,641.
inline constexpr std::int16_t kIdctBasis[8][8] = {
    {2896, 4017, 3784, 3406, 2896, 2276, 1567, 799},     {2896, 3406, 1567, -799, -2896, -4017, -3784, -2276},
    {2896, 2276, -1567, -4017, -2896, 799, 3784, 3406},  {2896, 799, -3784, -2276, 2896, 3406, -1567, -4017},
    {2896, -799, -3784, 2276, 2896, -3406, -1567, 4017}, {2896, -2276, -1567, 4017, -2896, -799, 3784, -3406},
    {2896, -3406, 1567, 799, -2896, 4017, -3784, 2276},  {2896, -4017, 3784, -3406, 2896, -2276, 1567, -799},
};

// Rounding of a four-vector macroblock's summed luma vector component to the chroma vector, indexed
// by the sum's absolute value modulo 16 (sixteenths of a chroma pel): the half-pel fraction to add.
inline constexpr std::array<std::int8_t, 16> kChromaSumRounding = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

// The quantiser change of INTRA+Q and INTER+Q macroblocks, indexed by the 2-bit DQUANT field.
inline constexpr std::array<std::int8_t, 4> kDquantChange = {-1, -2, 1, 2};

}  // namespace h263
