// Interim: writes a decoded picture as BGRA by the formula (replaced by the picture module's tables).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "h264/h264_decoder.h"

namespace h264 {

// Each 2 x 2 block of pixels shares one U and one V sample, and both chroma planes are stepped by
// strides[1]. Any matrix but BT.709 takes the BT.601 weights.
bool ConvertDecodedPicture(const DecodedPicture& p, const codec::BgraTarget& t) {
  const double kr = p.colour.matrix == ColourMatrix::Bt709 ? 0.2126 : 0.299;
  const double kb = p.colour.matrix == ColourMatrix::Bt709 ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    std::uint8_t* row = t.firstRow + static_cast<std::ptrdiff_t>(y) * t.step;
    for (std::uint32_t x = 0; x < t.width; ++x) {
      double Y = p.planes[0][y * p.strides[0] + x];
      double U = p.planes[1][(y / 2) * p.strides[1] + x / 2] - 128.0;
      double V = p.planes[2][(y / 2) * p.strides[1] + x / 2] - 128.0;
      if (!p.colour.fullRange) {
        // Limited range is stretched before the matrix is applied: Y 235 gives 219 * 255 / 219 =
        // 255, and Y 16 gives 0.
        Y = (Y - 16) * 255.0 / 219.0;
        U *= 255.0 / 224.0;
        V *= 255.0 / 224.0;
      }
      const double r = Y + (2 - 2 * kr) * V;
      const double b = Y + (2 - 2 * kb) * U;
      const double g = (Y - kr * r - kb * b) / kg;
      auto c = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
      // Alpha is the top byte, fully opaque; on a little-endian machine the copied word lies in
      // memory as B, G, R, A.
      const std::uint32_t word = 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
      std::memcpy(row + 4 * x, &word, 4);
    }
  }
  return true;
}

}  // namespace h264
