#pragma once
// Decoded pictures at macroblock-aligned size with a border around each plane: a reference
// picture's border repeats its edge samples, so that every block a vector can reach is read
// directly (vectors reach at most 16 luma samples, 8 chroma samples, beyond the plane, plus one
// for interpolation).
#include <cstddef>
#include <cstdint>

namespace h263 {

inline constexpr int kLumaBorder = 16;
inline constexpr int kChromaBorder = 16;

// Sizes of one picture size.
struct Geometry {
  std::uint32_t width = 0;  // picture area
  std::uint32_t height = 0;
  int mbColumns = 0;
  int mbRows = 0;
  int lumaWidth = 0;  // 16 * mbColumns
  int lumaHeight = 0;
  std::ptrdiff_t lumaStride = 0;    // lumaWidth + 2 * kLumaBorder, rounded up to 64
  std::ptrdiff_t chromaStride = 0;  // lumaWidth / 2 + 2 * kChromaBorder, rounded up to 64
};

Geometry MakeGeometry(std::uint32_t width, std::uint32_t height);

struct Frame {
  std::uint8_t* y = nullptr;  // first sample of each plane (inside the border)
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
};

// Three frames of one geometry and the motion-vector grid of a picture, in one allocation.
class FrameSet {
 public:
  FrameSet() = default;
  ~FrameSet();
  FrameSet(const FrameSet&) = delete;
  FrameSet& operator=(const FrameSet&) = delete;

  // False when memory ran out (the set is then empty).
  bool Allocate(const Geometry& geometry);
  const Geometry& geometry() const { return geometry_; }
  Frame& frame(int index) { return frames_[index]; }
  const Frame& frame(int index) const { return frames_[index]; }
  // (2 * mbColumns) x (2 * mbRows) vectors, two bytes (x, y) each.
  std::int8_t* vectorGrid() { return vectors_; }

 private:
  Geometry geometry_;
  Frame frames_[3];
  std::int8_t* vectors_ = nullptr;
  void* allocation_ = nullptr;
};

// Repeats the edge samples of each plane into its border.
void ExtendEdges(const Geometry& geometry, Frame& frame);

}  // namespace h263
