#pragma once
// A decoded 8-bit 4:2:0 picture as the output stage sees it, and the BGRA
// target it is converted into.
#include <cstddef>
#include <cstdint>

namespace picture {

// Planes of a picture; chroma has half the luma width and height (rounded
// up). alpha is null unless the picture carries an alpha plane (full size).
struct PictureView {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  const std::uint8_t* alpha = nullptr;
  std::ptrdiff_t yStride = 0;
  std::ptrdiff_t chromaStride = 0;
  std::ptrdiff_t alphaStride = 0;
  int width = 0;  // luma pixels
  int height = 0;
};

// 32-bit BGRA words 0xAARRGGBB (bytes B, G, R, A): `firstRow` receives
// picture row 0 and `step` is the byte distance from one picture row to the
// next (negative for a bottom-up buffer). The top-left width x height pixels
// of the picture are written; the buffer need not be word-aligned.
struct BgraTarget {
  std::uint8_t* firstRow = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0;
  int height = 0;
};

}  // namespace picture
