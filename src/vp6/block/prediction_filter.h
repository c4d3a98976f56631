// Sub-pixel prediction filters (bilinear and four-tap) and the plain block copy.
#pragma once

#include <cstdint>

namespace vp6 {

// 8x8 prediction from source and its neighbour (source + d with d = +-1,
// +-stride or +-stride +-1): the filtered value at fractions fx, fy (eighths,
// 0..7) measured from the lower of the two addresses. fourTap != 0 uses the
// four taps of filterSet (0..16) on pixels -1..+2, else the bilinear weights.
// Reads up to one row/column before and two after the 8x8 area.
void PredictionFilterRef(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                         int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet);

// PredictionFilterRef's prediction plus residual, clamped, into destination
// (one stride for source and destination).
void PredictionFilterAddRef(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                            int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
// The same over a 16x16 area, quadrant by quadrant, with the residual of
// quadrant q at residual + q * kResidualBlockSpacing.
void PredictionFilterAdd16Ref(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                              int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination);
// PredictionFilterAddRef at source, neighbour and destination, and at each
// + distance with residual + kResidualBlockSpacing.
void PredictionFilterAddPairRef(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                                int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination,
                                int32_t distance);

// 8 rows of 8 bytes into the contiguous 8x8 prediction.
void CopyBlock8PredictionRef(const uint8_t* source, int32_t sourceStride, uint8_t* prediction);

// Variance of the 16 samples at even rows and columns of an 8x8 block:
// (16 Q - S^2) >> 8 in unsigned 32-bit arithmetic.
uint32_t BlockVarianceRef(const uint8_t* pixels, int32_t stride);

}  // namespace vp6
