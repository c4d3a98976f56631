// Frame allocation and edge extension.
#include "h263/frame_buffer.h"

#include <cstring>

#include "common/aligned_memory.h"

namespace h263 {

namespace {

// Lays out three bordered frames and a vector grid in one zeroed allocation and fills the borders.
// MakeGeometry rounds a picture size up to whole macroblocks and derives the strides, Allocate
// places the plane pointers from them, and ExtendEdges repeats edge samples outward. ExtendEdges
// has to run after a frame's samples are final and before another picture predicts from it.
std::size_t PlaneBytes(std::ptrdiff_t stride, int rows, int border) {
  return static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows + 2 * border);
}

// The border is a constant so that the per-row fills are a few stores, not library calls.
template <int Border>
void ExtendPlane(std::uint8_t* plane, std::ptrdiff_t stride, int width, int height) {
  constexpr int border = Border;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + y * stride;
    std::memset(row - border, row[0], border);
    std::memset(row + width, row[width - 1], border);
  }
  // The rows copied up and down include the side borders just filled, so the corners get the
  // corner samples; the sides must therefore come first.
  const std::size_t rowBytes = static_cast<std::size_t>(width + 2 * border);
  const std::uint8_t* top = plane - border;
  const std::uint8_t* bottom = plane + (height - 1) * stride - border;
  for (int y = 1; y <= border; ++y) {
    std::memcpy(plane - y * stride - border, top, rowBytes);
    std::memcpy(plane + (height - 1 + y) * stride - border, bottom, rowBytes);
  }
}

}  // namespace

Geometry MakeGeometry(std::uint32_t width, std::uint32_t height) {
  Geometry g;
  g.width = width;
  g.height = height;
  // Rounds up to whole macroblocks: 100x50 gives 7 x 4, so luma is 112x64. Its stride is 112 + 32
  // = 144 rounded up to 192, and the chroma stride is 56 + 32 = 88 rounded up to 128.
  g.mbColumns = static_cast<int>((width + 15) >> 4);
  g.mbRows = static_cast<int>((height + 15) >> 4);
  g.lumaWidth = 16 * g.mbColumns;
  g.lumaHeight = 16 * g.mbRows;
  g.lumaStride =
      static_cast<std::ptrdiff_t>(common::AlignUp(static_cast<std::size_t>(g.lumaWidth + 2 * kLumaBorder), 64));
  g.chromaStride =
      static_cast<std::ptrdiff_t>(common::AlignUp(static_cast<std::size_t>(g.lumaWidth / 2 + 2 * kChromaBorder), 64));
  return g;
}

FrameSet::~FrameSet() { common::FreeAligned(allocation_); }

bool FrameSet::Allocate(const Geometry& geometry) {
  common::FreeAligned(allocation_);
  allocation_ = nullptr;
  geometry_ = Geometry{};
  // The stride already includes the left and right borders, so only the rows need adding: for
  // 100x50, 192 * (64 + 32) = 18,432 bytes.
  const std::size_t luma = PlaneBytes(geometry.lumaStride, geometry.lumaHeight, kLumaBorder);
  const std::size_t chroma = PlaneBytes(geometry.chromaStride, geometry.lumaHeight / 2, kChromaBorder);
  const std::size_t frameBytes = luma + 2 * chroma;
  const std::size_t vectorBytes =
      static_cast<std::size_t>(4 * geometry.mbColumns) * static_cast<std::size_t>(2 * geometry.mbRows);
  auto* base = static_cast<std::uint8_t*>(common::AllocateAlignedZeroed(3 * frameBytes + vectorBytes));
  if (!base) return false;
  allocation_ = base;
  geometry_ = geometry;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* f = base + i * frameBytes;
    // Skips the top border rows and then the left border, so that y[0] is the first picture sample
    // and negative offsets reach the border.
    frames_[i].y = f + kLumaBorder * geometry.lumaStride + kLumaBorder;
    frames_[i].u = f + luma + kChromaBorder * geometry.chromaStride + kChromaBorder;
    frames_[i].v = f + luma + chroma + kChromaBorder * geometry.chromaStride + kChromaBorder;
  }
  // The grid takes the bytes after the third frame, and the destructor frees it along with the
  // frames.
  vectors_ = reinterpret_cast<std::int8_t*>(base + 3 * frameBytes);
  return true;
}

void ExtendEdges(const Geometry& geometry, Frame& frame) {
  ExtendPlane<kLumaBorder>(frame.y, geometry.lumaStride, geometry.lumaWidth, geometry.lumaHeight);
  ExtendPlane<kChromaBorder>(frame.u, geometry.chromaStride, geometry.lumaWidth / 2, geometry.lumaHeight / 2);
  ExtendPlane<kChromaBorder>(frame.v, geometry.chromaStride, geometry.lumaWidth / 2, geometry.lumaHeight / 2);
}

}  // namespace h263
