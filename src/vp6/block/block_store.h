// Block store routines: residual plus prediction, clamped, into a frame.
#pragma once

#include <cstdint>

namespace vp6 {

// pixel = clamp(residual, -128, 127) + 128
void IntraStoreRef(uint8_t* destination, const int16_t* residual, int32_t stride);
// pixel = clamp(reference + residual, 0, 255); one stride for both frames
void CopyAddRef(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);
// CopyAddRef over a 16x16 area, the residual of quadrant q (top-left,
// top-right, bottom-left, bottom-right) at residual + q * kResidualBlockSpacing
void CopyAdd16Ref(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride);
// pixel = clamp(prediction + residual, 0, 255); prediction is 8 contiguous rows of 8
void PredictionAddRef(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride);

}  // namespace vp6
