#pragma once
// The loop the SIMD converters share: rows in pairs (the pair shares its chroma row), kStep
// pixels at a time, and the last columns (fewer than kStep) through a narrower converter.
// Each converter instantiates it with its own file-local chroma and row functions, so no
// instantiation is shared between files built for different instruction sets.
#include "picture/bgra_routines.h"

namespace picture::x86 {

// chromaFor(u, v) loads the chroma of kStep pixels; row(yRow, alphaRow, chroma, out) converts
// kStep pixels of one row; tail converts what is left of each row.
template <int kStep, bool kAlpha, typename ChromaFor, typename Row>
inline void ConvertRowPairs(const BgraTables& tables, const PictureView& p, const BgraTarget& target,
                            ChromaFor chromaFor, Row row, BgraConvertFn tail) {
  const int width = target.width;
  const int height = target.height;
  const int simdWidth = width & ~(kStep - 1);
  for (int y = 0; y < height; y += 2) {
    const bool pair = y + 1 < height;
    const std::uint8_t* y0 = p.y + y * p.yStride;
    const std::uint8_t* u = p.u + (y / 2) * p.chromaStride;
    const std::uint8_t* v = p.v + (y / 2) * p.chromaStride;
    const std::uint8_t* a0 = kAlpha ? p.alpha + y * p.alphaStride : nullptr;
    std::uint8_t* out0 = target.firstRow + y * target.step;
    for (int x = 0; x < simdWidth; x += kStep) {
      const auto c = chromaFor(u + x / 2, v + x / 2);
      row(y0 + x, kAlpha ? a0 + x : nullptr, c, out0 + 4 * x);
      if (pair) row(y0 + p.yStride + x, kAlpha ? a0 + p.alphaStride + x : nullptr, c, out0 + target.step + 4 * x);
    }
  }
  if (simdWidth == width) return;
  // simdWidth is even, so the shifted planes keep the chroma of every remaining column.
  PictureView rest = p;
  rest.y += simdWidth;
  rest.u += simdWidth / 2;
  rest.v += simdWidth / 2;
  if (kAlpha) rest.alpha += simdWidth;
  rest.width -= simdWidth;
  tail(tables, rest, BgraTarget{target.firstRow + 4 * simdWidth, target.step, width - simdWidth, height});
}

}  // namespace picture::x86
