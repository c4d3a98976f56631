#pragma once
// Planes with borders for the output-stage tests.
#include <cstdint>
#include <random>
#include <vector>

namespace vp6::testing {

// An 8-bit plane with a border of `border` pixels on every side (as the decoder's frames have).
struct TestPlane {
  int width = 0, height = 0, border = 0, stride = 0;
  std::vector<std::uint8_t> bytes;

  TestPlane(int w, int h, int b = 16, std::uint8_t fill = 0)
      : width(w), height(h), border(b), stride(w + 2 * b), bytes(static_cast<size_t>(stride) * (h + 2 * b), fill) {}
  std::uint8_t* data() { return bytes.data() + border * stride + border; }
  const std::uint8_t* data() const { return bytes.data() + border * stride + border; }
  std::uint8_t& at(int x, int y) { return data()[y * stride + x]; }
  std::uint8_t at(int x, int y) const { return data()[y * stride + x]; }

  // Replicates the edge pixels into the whole border.
  void ExtendBorders() {
    for (int y = 0; y < height; ++y) {
      for (int x = -border; x < 0; ++x) at(x, y) = at(0, y);
      for (int x = width; x < width + border; ++x) at(x, y) = at(width - 1, y);
    }
    for (int y = -border; y < 0; ++y) {
      for (int x = -border; x < width + border; ++x) at(x, y) = at(x, 0);
    }
    for (int y = height; y < height + border; ++y) {
      for (int x = -border; x < width + border; ++x) at(x, y) = at(x, height - 1);
    }
  }

  bool SamePicture(const TestPlane& other) const {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (at(x, y) != other.at(x, y)) return false;
      }
    }
    return true;
  }
};

// Random picture content with flat areas, soft gradients, noise and hard steps, so that every
// branch of the filters is taken.
inline void FillVaried(TestPlane& plane, std::mt19937& rng) {
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int by = 0; by < (plane.height + 7) / 8; ++by) {
    for (int bx = 0; bx < (plane.width + 7) / 8; ++bx) {
      const int k = kind(rng);
      const int base = any(rng);
      const int amplitude = k == 0 ? 0 : k == 1 ? 3 : k == 2 ? 12 : 255;
      std::uniform_int_distribution<int> noise(-amplitude, amplitude);
      for (int y = 8 * by; y < std::min(plane.height, 8 * by + 8); ++y) {
        for (int x = 8 * bx; x < std::min(plane.width, 8 * bx + 8); ++x) {
          const int v = base + noise(rng);
          plane.at(x, y) = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
  }
  plane.ExtendBorders();
}

}  // namespace vp6::testing
