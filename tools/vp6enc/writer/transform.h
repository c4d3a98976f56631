// Forward DCT and quantisation of the test-stream writer. The forward DCT is
// the orthonormal one scaled by 4, which is what the decoder's inverse
// transform undoes (its DC path divides by 32 where the orthonormal DC is 8 x mean).
#pragma once

#include <cstdint>

namespace vp6writer {

// residual: 64 values in raster order; out: 64 coefficients in zigzag order,
// quantised with the given DC and AC factors and limited to the token range.
void ForwardTransformQuantise(const int16_t* residual, int dcFactor, int acFactor, int16_t* out);

inline constexpr int kMaxTokenMagnitude = 2114;

}  // namespace vp6writer
