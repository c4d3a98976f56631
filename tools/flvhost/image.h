#pragma once
// An 8-bit picture in memory, top row first, rows packed (width × channels bytes), channels RGB or RGBA.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace flvhost {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;  // 3 (RGB) or 4 (RGBA)
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c)
      : width(w),
        height(h),
        channels(c),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c)) {}

  std::size_t RowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels); }
  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
  std::uint8_t* At(int x, int y) { return Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels); }
  const std::uint8_t* At(int x, int y) const {
    return Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
  }
};

// Row length in bytes of a host frame buffer: 4 bytes per pixel, width rounded up to 16 pixels.
constexpr std::size_t HostFrameRowBytes(int width) { return (static_cast<std::size_t>(width) + 15u) / 16u * 16u * 4u; }

// What becomes of the alpha channel of the plug-in's premultiplied B, G, R, A pixels.
enum class AlphaForm {
  kDrop,           // RGB
  kStraight,       // RGBA with the colour divided by alpha, as PNG files hold it (transparent pixels black)
  kPremultiplied,  // RGBA as delivered: each colour at most alpha, already multiplied by it
};

// Converts B, G, R, A pixels into a top-down RGB or RGBA image. topRow points at the picture's top row
// and stride (bytes, negative for bottom-up buffers) leads from one row to the next.
Image FromBgra(const std::uint8_t* topRow, int width, int height, std::ptrdiff_t stride, AlphaForm alpha);

// The straight colour of a premultiplied one: colour × 255 / alpha, rounded, at most 255; 0 when alpha is 0.
constexpr std::uint8_t Unpremultiply(unsigned colour, unsigned alpha) {
  if (alpha == 0) return 0;
  const unsigned straight = (colour * 255 + alpha / 2) / alpha;
  return static_cast<std::uint8_t>(straight > 255 ? 255 : straight);
}

}  // namespace flvhost
