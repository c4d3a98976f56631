// The loop-filtered prediction window, plain: copy, then each edge in turn.
#include "vp6/block/prediction_window.h"

#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_filter.h"

namespace vp6 {

// Builds 8x8 predictions, or the 12x12 windows around them, from a reference plane with its grid
// edges deblocked. Every routine here reduces to PredictionWindowRef, so the order of copy,
// vertical edge and horizontal edge is fixed in one place. The horizontal filter works on the
// vertical filter's output, so swapping the two could change pixels where the edges cross.
// Filtering runs on the copy, which leaves the reference plane as it was for other blocks.
void PredictionWindowRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                         int32_t edgeRow, uint8_t* window) {
  CopyWindow12Ref(source, sourceStride, window);
  if (edgeColumn != 0) LoopFilterVerticalRef(quantiser, window + edgeColumn, kWindowStride);
  if (edgeRow != 0) LoopFilterHorizontalRef(quantiser, window + edgeRow * kWindowStride, kWindowStride);
}

void PredictionWindowBlockRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                              int32_t edgeRow, uint8_t* prediction) {
  uint8_t window[kWindowSize * kWindowStride];
  PredictionWindowRef(source, sourceStride, quantiser, edgeColumn, edgeRow, window);
  // Skips the margin of two rows and two columns: with a stride of 16 the block starts at byte 34
  // of the window.
  CopyBlock8PredictionRef(window + 2 * kWindowStride + 2, kWindowStride, prediction);
}

void PredictionWindowPairRef(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                             int32_t edgeColumn, int32_t edgeRow, uint8_t* window) {
  PredictionWindowRef(first, sourceStride, quantiser, edgeColumn, edgeRow, window);
  PredictionWindowRef(second, sourceStride, quantiser, edgeColumn, edgeRow, window + kWindowSize * kWindowStride);
}

void PredictionWindowBlockPairRef(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                  int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction) {
  PredictionWindowBlockRef(first, sourceStride, quantiser, edgeColumn, edgeRow, prediction);
  PredictionWindowBlockRef(second, sourceStride, quantiser, edgeColumn, edgeRow, prediction + 64);
}

void PredictionWindowMacroblockRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                   int32_t edgeRow, uint8_t* prediction) {
  for (int k = 0; k < 4; ++k) {
    // Block 3, for example, reads from source + 8 + 8 * sourceStride and lands at prediction +
    // 192.
    PredictionWindowBlockRef(source + 8 * (k % 2) + 8 * (k / 2) * sourceStride, sourceStride, quantiser, edgeColumn,
                             edgeRow, prediction + 64 * k);
  }
}

}  // namespace vp6
