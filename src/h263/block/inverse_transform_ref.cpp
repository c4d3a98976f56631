// The exact integer inverse transform and its stores, plain C++.
//
// Ranges for inputs in -2048..2047: a first-pass sum is at most 2048 * 21,641 = 44,320,768 in
// magnitude, so T = (sum + 256) >> 9 lies within +-86,564; a second-pass sum plus 65536 is at most
// 86,564 * 21,641 + 65,536 = 1,873,397,060 < 2^31. Every intermediate fits a 32-bit integer.
#include <algorithm>
#include <cstring>

#include "h263/block/dsp.h"
#include "h263/tables/transform_tables.h"

namespace h263 {

// Turns 64 coefficients into samples with a separable integer transform and writes them to an 8x8
// block. InverseTransformRef does the arithmetic and returns unclipped results; TransformPutRef
// stores them, and TransformAddRef adds them to the prediction already at the destination. The two
// constant routines skip the transform and apply one precomputed value to the whole block.
void InverseTransformRef(const std::int16_t* coefficients, std::int32_t* samples) {
  std::int32_t rows[64];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      // Half of 512, so that the shift by 9 rounds to nearest: 300 gives 556 >> 9 = 1, 200 gives
      // 456 >> 9 = 0.
      std::int32_t sum = 256;
      for (int u = 0; u < 8; ++u) sum += kIdctBasis[x][u] * coefficients[8 * v + u];
      rows[8 * v + x] = sum >> 9;
    }
  }
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      // The second pass runs down the columns of the first pass's output, again with half the
      // divisor (2^17) added first. A lone first coefficient of 800 becomes 4525 in the first pass
      // and 100 here.
      std::int32_t sum = 65536;
      for (int v = 0; v < 8; ++v) sum += kIdctBasis[y][v] * rows[8 * v + x];
      samples[8 * y + x] = sum >> 17;
    }
  }
}

namespace {

std::uint8_t Clip255(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void TransformPutRef(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  std::int32_t samples[64];
  InverseTransformRef(coefficients, samples);
  // Cleared only now that samples holds the results; ReadCoefficients expects an all-zero block on
  // entry.
  std::memset(coefficients, 0, 64 * sizeof *coefficients);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) destination[y * stride + x] = Clip255(samples[8 * y + x]);
  }
}

void TransformAddRef(std::int16_t* coefficients, std::uint8_t* destination, std::ptrdiff_t stride) {
  std::int32_t samples[64];
  InverseTransformRef(coefficients, samples);
  std::memset(coefficients, 0, 64 * sizeof *coefficients);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t& pixel = destination[y * stride + x];
      // The sum is formed as an int and clipped before it is narrowed: 250 + 20 stores 255, not
      // 14.
      pixel = Clip255(pixel + samples[8 * y + x]);
    }
  }
}

void ConstantPutRef(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) destination[y * stride + x] = Clip255(value);
  }
}

void ConstantAddRef(std::int32_t value, std::uint8_t* destination, std::ptrdiff_t stride) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t& pixel = destination[y * stride + x];
      pixel = Clip255(pixel + value);
    }
  }
}

}  // namespace h263
