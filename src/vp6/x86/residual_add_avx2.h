#pragma once
// The residual added to two rows of a 16x16 luma area in AVX2 instructions,
// shared by the AVX2 block-store and prediction-filter files. Tag is a type of
// the using file, so that each file gets its own instantiation (no other file
// can be handed an AVX2 copy).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/dsp_table.h"

namespace vp6::residual_add {

// Rows r and r + 1 (r even) of the area, sixteen pixels each in 16-bit lanes
// (upper, lower), plus their residual rows, clamped, into the destination rows.
// The pixels are rearranged into the left quadrant's two rows and the right
// one's, so that each meets the 32 bytes of its quadrant's residual for those
// rows (the quadrants kResidualBlockSpacing apart).
template <class Tag>
inline void AddStoreRows16(const std::int16_t* residual, int r, __m256i upper, __m256i lower, std::uint8_t* destination,
                           std::ptrdiff_t stride) {
  const std::int16_t* left = residual + (r >= 8 ? 2 * kResidualBlockSpacing : 0) + 8 * (r & 7);
  const __m256i a = _mm256_adds_epi16(_mm256_permute2x128_si256(upper, lower, 0x20),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left)));
  const __m256i b =
      _mm256_adds_epi16(_mm256_permute2x128_si256(upper, lower, 0x31),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + kResidualBlockSpacing)));
  // packus per half gives [row r 0..7, row r 8..15 | row r + 1 0..7, row r + 1 8..15].
  const __m256i packed = _mm256_packus_epi16(a, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + r * stride), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + (r + 1) * stride), _mm256_extracti128_si256(packed, 1));
}

}  // namespace vp6::residual_add
