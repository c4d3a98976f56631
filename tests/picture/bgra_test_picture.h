#pragma once
// Random 4:2:0 pictures and guarded BGRA targets for the conversion tests
// and the routine checker.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "picture/picture.h"

namespace picture_test {

// A small picture with padded rows (strides wider than the planes).
struct TestPicture {
  int width, height, chromaStride, lumaStride;
  std::vector<std::uint8_t> y, u, v, a;
  TestPicture(int w, int h, std::mt19937& rng) : width(w), height(h) {
    lumaStride = w + 5;
    chromaStride = (w + 1) / 2 + 3;
    std::uniform_int_distribution<int> any(0, 255);
    y.resize(static_cast<std::size_t>(lumaStride) * h);
    a.resize(y.size());
    u.resize(static_cast<std::size_t>(chromaStride) * ((h + 1) / 2));
    v.resize(u.size());
    for (auto& s : y) s = static_cast<std::uint8_t>(any(rng));
    for (auto& s : u) s = static_cast<std::uint8_t>(any(rng));
    for (auto& s : v) s = static_cast<std::uint8_t>(any(rng));
    for (auto& s : a) s = static_cast<std::uint8_t>(any(rng) < 40 ? 0 : any(rng) < 40 ? 255 : any(rng));
  }
  picture::PictureView View(bool alpha) const {
    return {y.data(),   u.data(), v.data(), alpha ? a.data() : nullptr, lumaStride, chromaStride,
            lumaStride, width,    height};
  }
};

inline constexpr std::uint32_t kGuard = 0xDEADBEEF;

// Rows of words with three guard words in front and three after every row.
struct TestTarget {
  int width, height, rowWords;
  std::vector<std::uint32_t> words;
  TestTarget(int w, int h)
      : width(w), height(h), rowWords(w + 3), words(static_cast<std::size_t>(rowWords) * h + 6, kGuard) {}
  std::uint32_t* Row(int r) { return words.data() + 3 + static_cast<std::size_t>(r) * rowWords; }
  std::uint32_t Pixel(int x, int row) { return Row(row)[x]; }
  bool GuardsIntact() {
    for (int r = 0; r < height; ++r) {
      for (int x = width; x < rowWords; ++x) {
        if (Row(r)[x] != kGuard) return false;
      }
    }
    return words[0] == kGuard && words[1] == kGuard && words[2] == kGuard;
  }
  // Picture row 0 at target row 0, later rows downwards in memory.
  picture::BgraTarget TopDown() { return {reinterpret_cast<std::uint8_t*>(Row(0)), rowWords * 4, width, height}; }
};

}  // namespace picture_test
