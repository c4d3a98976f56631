// Reference block stores.
#include <cstddef>

#include "common/int_math.h"
#include "vp6/block/block_store.h"
#include "vp6/dsp_table.h"

namespace vp6 {

// Residuals are 8 contiguous rows of 8, while the destination advances by stride. Clamping before
// the shift keeps the sum within a byte: -200 gives 0, 5 gives 133 and 300 gives 255.
void IntraStoreRef(uint8_t* destination, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; ++r, destination += stride, residual += 8) {
    for (int c = 0; c < 8; ++c) {
      const int32_t v = residual[c] < -128 ? -128 : (residual[c] > 127 ? 127 : residual[c]);
      destination[c] = static_cast<uint8_t>(v + 128);
    }
  }
}

void CopyAddRef(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; ++r, destination += stride, reference += stride, residual += 8) {
    // The sum is formed in int, so it cannot wrap before the clamp: 250 + 10 gives 255.
    for (int c = 0; c < 8; ++c) destination[c] = common::ClampToByte(reference[c] + residual[c]);
  }
}

// Runs CopyAddRef once per 8x8 quadrant. Destination and reference move by the same offset because
// they share a stride; the residuals move by their own fixed spacing.
void CopyAdd16Ref(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  for (int q = 0; q < 4; ++q) {
    const std::ptrdiff_t offset = QuadrantOffset(q, stride);
    CopyAddRef(destination + offset, reference + offset, residual + q * kResidualBlockSpacing, stride);
  }
}

// Unlike in CopyAddRef, the prediction advances by 8 per row whatever the stride, since it comes
// from a packed buffer and not from a frame.
void PredictionAddRef(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride) {
  for (int r = 0; r < 8; ++r, destination += stride, prediction += 8, residual += 8) {
    for (int c = 0; c < 8; ++c) destination[c] = common::ClampToByte(prediction[c] + residual[c]);
  }
}

}  // namespace vp6
