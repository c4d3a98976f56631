// The writer's reconstructed frames. They use the decoder's buffer layout
// (48-pixel luma border, 24-pixel chroma border, the same strides and region
// offsets), so that a motion vector reaches exactly the bytes it reaches in the
// decoder, including reads that run past a border into the neighbouring row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vp6enc/writer/picture.h"

namespace vp6writer {

struct FrameGeometry {
  int width = 0, height = 0;  // multiples of 16
  int mbCols = 0, mbRows = 0;
  int borderedColumns = 0, borderedRows = 0;
  int lumaStride = 0, chromaStride = 0;
  size_t lumaRegion = 0, vRegionOffset = 0, bufferSize = 0;

  static FrameGeometry For(int width, int height);
  // Offset of the picture's top-left pixel of each plane from the buffer base.
  size_t LumaOrigin() const { return static_cast<size_t>(lumaStride) * 48 + 48; }
  size_t UOrigin() const { return lumaRegion + static_cast<size_t>(chromaStride) * 24 + 24; }
  size_t VOrigin() const { return vRegionOffset + static_cast<size_t>(chromaStride) * 24 + 24; }
};

class FrameBuffer {
 public:
  void Allocate(const FrameGeometry& geometry);
  // Buffer base, with a zeroed margin in front and behind for reads that the
  // vector limits allow beyond the buffer itself.
  uint8_t* base() { return storage_.data() + kMargin; }
  const uint8_t* base() const { return storage_.data() + kMargin; }
  const FrameGeometry& geometry() const { return geometry_; }

  uint8_t* plane(int p) { return base() + Origin(p); }
  const uint8_t* plane(int p) const { return base() + Origin(p); }
  int stride(int p) const { return p == 0 ? geometry_.lumaStride : geometry_.chromaStride; }

  void ExtendBorders();
  void CopyFrom(const FrameBuffer& other);  // picture area, then borders
  void Store(const Picture& picture);       // picture area only (sizes must match)
  Picture ToPicture() const;

  static constexpr size_t kMargin = 4096;

 private:
  size_t Origin(int p) const {
    return p == 0 ? geometry_.LumaOrigin() : p == 1 ? geometry_.UOrigin() : geometry_.VOrigin();
  }
  FrameGeometry geometry_;
  std::vector<uint8_t> storage_;
};

}  // namespace vp6writer
