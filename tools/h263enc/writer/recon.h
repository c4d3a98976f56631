#pragma once
// The writer's own reconstruction: what a decoder following the format rebuilds from the writer's
// bits, written from the rules, not from the decoder's code: inverse transform, dequantisation,
// prediction from the edge-clamped reference, chroma vectors.
#include <cstdint>
#include <vector>

namespace h263writer {

// One plane at macroblock-aligned size, read with coordinates clamped to the plane.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;

  Plane() = default;
  Plane(int w, int h) : width(w), height(h), samples(static_cast<std::size_t>(w) * h, 0) {}
  std::uint8_t& At(int x, int y) { return samples[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t At(int x, int y) const { return samples[static_cast<std::size_t>(y) * width + x]; }
  // R(x, y): the sample at the nearest position inside the plane.
  std::uint8_t Clamped(int x, int y) const {
    return At(x < 0 ? 0 : (x >= width ? width - 1 : x), y < 0 ? 0 : (y >= height ? height - 1 : y));
  }
};

struct Frame {
  Plane y, u, v;
  Frame() = default;
  Frame(int lumaWidth, int lumaHeight)
      : y(lumaWidth, lumaHeight), u(lumaWidth / 2, lumaHeight / 2), v(lumaWidth / 2, lumaHeight / 2) {}
};

// Reconstructed value of a level at quantiser 1..31, clipped to -2048..2047.
int DequantisedLevel(int level, int quantiser);
// The intra DC value of its 8-bit code (code 255 stands for 1024).
int IntraDc(int code);

// The exact integer inverse transform: coefficients by [row v][column u] to samples by [y][x].
void InverseTransform(const int coefficients[8][8], int samples[8][8]);

// The n x n prediction at (x0, y0) with a half-pel vector (vx, vy) of that plane, into out[j][i].
void Predict(const Plane& reference, int x0, int y0, int vx, int vy, int n, std::uint8_t out[16][16]);

// Chroma vector component of a one-vector macroblock, and of a four-vector macroblock from the sum
// of its four luma components.
int ChromaFromOne(int v);
int ChromaFromSum(int sum);

}  // namespace h263writer
