// The loop-filtered prediction window in one routine: the 12x12 window copied
// from the reference plane and deblocked across the reference frame's 8-pixel
// grid lines inside it, vertical edge first, then horizontal edge.
#pragma once

#include <cstdint>

namespace vp6 {

// Window column (or row) of the first pixel after the reference frame's grid
// line for a block whose integer vector part is offset (pixels), or 0 when the
// block sits on the grid and that direction is not filtered: 3..9 otherwise.
inline int32_t PredictionWindowEdge(int32_t offset) {
  static constexpr int8_t kEdge[8] = {0, 9, 8, 7, 6, 5, 4, 3};  // ((-offset) & 7) + 2 off the grid
  return kEdge[offset & 7];
}

// 12 rows of 12 bytes from source (two rows and two columns before the
// block's prediction origin) into window (row stride 16, bytes 12..15 of each
// row cleared), then the loop filter for quantiser 0..63 across the vertical
// edge before window column edgeColumn (when not 0) and across the horizontal
// edge before window row edgeRow (when not 0). Equal to CopyWindow12Ref followed
// by LoopFilterVerticalRef and LoopFilterHorizontalRef. The SIMD versions (x86/) read 16
// bytes per source row (four past the twelfth), which the frame borders hold.
void PredictionWindowRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                         int32_t edgeRow, uint8_t* window);

// The prediction of a whole-pixel vector: the 8x8 block at row 2, column 2 of
// the window PredictionWindowRef builds from the same arguments, into
// prediction (8 contiguous rows of 8). The SIMD versions read no more than
// the window does.
void PredictionWindowBlockRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                              int32_t edgeRow, uint8_t* prediction);

// The windows of two blocks with one vector and one stride (a macroblock's
// two chroma blocks): PredictionWindowRef of first into window and of second
// into window + 12 rows (192 bytes).
void PredictionWindowPairRef(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                             int32_t edgeColumn, int32_t edgeRow, uint8_t* window);
// Their whole-pixel blocks: PredictionWindowBlockRef of first into prediction
// and of second into prediction + 64.
void PredictionWindowBlockPairRef(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                  int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction);

// The whole-pixel blocks of the four luma blocks of a macroblock with one
// vector (their windows overlap by four rows or columns): block k (0..3, raster
// order) as PredictionWindowBlockRef gives it from source + 8 (k % 2) + 8 (k / 2)
// sourceStride, into prediction + 64 k. The edges are the same for all four
// blocks, as they are eight pixels apart.
void PredictionWindowMacroblockRef(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                   int32_t edgeRow, uint8_t* prediction);

}  // namespace vp6
