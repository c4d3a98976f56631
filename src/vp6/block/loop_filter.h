// The prediction loop filter: a 12x12 window copied from the reference
// plane and deblocked across the reference frame's 8-pixel grid lines.
#pragma once

#include <cstdint>

namespace vp6 {

inline constexpr int32_t kWindowStride = 16;  // row stride of the prediction window
inline constexpr int32_t kWindowSize = 12;    // rows and columns copied

// 12 rows of 12 bytes from source into window (row stride 16); bytes 12..15
// of each window row are cleared, so that every row is written whole (later
// loads from a row then find one store that covers them).
void CopyWindow12Ref(const uint8_t* source, int32_t sourceStride, uint8_t* window);

// Edge filter across a vertical edge for 12 rows; pixel is the first pixel
// right of the edge in the first row.
void LoopFilterVerticalRef(int32_t quantiser, uint8_t* pixel, int32_t stride);
// Edge filter across a horizontal edge for 12 columns; pixel is the first
// pixel below the edge in the first column.
void LoopFilterHorizontalRef(int32_t quantiser, uint8_t* pixel, int32_t stride);

// The filter correction for one line: v = (3 (q0 - p0) + p1 - q1 + 4) >> 3,
// bent back to zero between limit and 2 * limit. Exposed for tests.
int32_t LoopFilterCorrection(int32_t v, int32_t limit);

}  // namespace vp6
