/*
 * Lays out, fills and copies the three planes of a reconstructed frame inside one allocation. The
 * geometry fixes strides and region offsets, Allocate reserves storage from it, and the other
 * methods then move picture rows through plane() and stride(), so Allocate has to come first.
 * Store leaves the borders as they were while CopyFrom rebuilds them, so a stored frame needs
 * ExtendBorders before prediction may read outside the picture.
 */
#include "vp6enc/writer/frame_buffer.h"

#include <cstring>

namespace vp6writer {

FrameGeometry FrameGeometry::For(int width, int height) {
  FrameGeometry g;
  g.width = width;
  g.height = height;
  g.mbCols = width / 16;
  g.mbRows = height / 16;
  // The 48-pixel luma border adds 3 macroblocks on each side.
  g.borderedColumns = g.mbCols + 6;
  g.borderedRows = g.mbRows + 6;
  g.lumaStride = width + 96;
  // For 176 x 144 the luma stride is 272, while the chroma stride is 136 rounded up to 144. V then
  // starts at 65280 + 120 * 144 = 82560.
  g.chromaStride = ((width + 96) / 2 + 15) & ~15;
  g.lumaRegion = static_cast<size_t>(width + 96) * static_cast<size_t>(height + 96);
  g.vRegionOffset = g.lumaRegion + static_cast<size_t>((height + 96) / 2) * static_cast<size_t>(g.chromaStride);
  const size_t chromaSize = static_cast<size_t>(height / 2 + 48) * static_cast<size_t>(g.chromaStride);
  g.bufferSize = static_cast<size_t>(g.lumaStride) + g.lumaRegion + 2 * chromaSize;
  return g;
}

void FrameBuffer::Allocate(const FrameGeometry& geometry) {
  geometry_ = geometry;
  // Reallocating zeroes the whole buffer and invalidates pointers taken from plane() or base()
  // earlier.
  storage_.assign(geometry.bufferSize + 2 * kMargin, 0);
}

namespace {

void ExtendPlane(uint8_t* origin, int width, int height, int stride, int border) {
  for (int row = 0; row < height; ++row) {
    uint8_t* line = origin + static_cast<ptrdiff_t>(row) * stride;
    std::memset(line - border, line[0], static_cast<size_t>(border));
    std::memset(line + width, line[width - 1], static_cast<size_t>(border));
  }
  // The side borders are filled first, so copying whole strides from the left border onwards also
  // fills the corners.
  const uint8_t* first = origin - border;
  const uint8_t* last = origin + static_cast<ptrdiff_t>(height - 1) * stride - border;
  for (int i = 1; i <= border; ++i) {
    std::memcpy(origin - border - static_cast<ptrdiff_t>(i) * stride, first, static_cast<size_t>(stride));
    std::memcpy(origin - border + static_cast<ptrdiff_t>(height - 1 + i) * stride, last, static_cast<size_t>(stride));
  }
}

}  // namespace

void FrameBuffer::ExtendBorders() {
  const FrameGeometry& g = geometry_;
  ExtendPlane(plane(0), g.width, g.height, g.lumaStride, 48);
  ExtendPlane(plane(1), g.width / 2, g.height / 2, g.chromaStride, 24);
  ExtendPlane(plane(2), g.width / 2, g.height / 2, g.chromaStride, 24);
}

// Sizes come from this frame's geometry, so the other frame must be at least as large; the strides
// may differ.
void FrameBuffer::CopyFrom(const FrameBuffer& other) {
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? geometry_.width : geometry_.width / 2;
    const int h = p == 0 ? geometry_.height : geometry_.height / 2;
    for (int row = 0; row < h; ++row)
      std::memcpy(plane(p) + static_cast<ptrdiff_t>(row) * stride(p),
                  other.plane(p) + static_cast<ptrdiff_t>(row) * other.stride(p), static_cast<size_t>(w));
  }
  ExtendBorders();
}

void FrameBuffer::Store(const Picture& picture) {
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? geometry_.width : geometry_.width / 2;
    const int h = p == 0 ? geometry_.height : geometry_.height / 2;
    const std::vector<uint8_t>& src = p == 0 ? picture.y : p == 1 ? picture.u : picture.v;
    // Source rows are packed without padding, so row r starts at r * w.
    for (int row = 0; row < h; ++row)
      std::memcpy(plane(p) + static_cast<ptrdiff_t>(row) * stride(p),
                  src.data() + static_cast<size_t>(row) * static_cast<size_t>(w), static_cast<size_t>(w));
  }
}

Picture FrameBuffer::ToPicture() const {
  Picture out(geometry_.width, geometry_.height);
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? geometry_.width : geometry_.width / 2;
    const int h = p == 0 ? geometry_.height : geometry_.height / 2;
    std::vector<uint8_t>& dst = p == 0 ? out.y : p == 1 ? out.u : out.v;
    for (int row = 0; row < h; ++row)
      std::memcpy(dst.data() + static_cast<size_t>(row) * static_cast<size_t>(w),
                  plane(p) + static_cast<ptrdiff_t>(row) * stride(p), static_cast<size_t>(w));
  }
  return out;
}

}  // namespace vp6writer
