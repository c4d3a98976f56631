#include "image.h"

namespace flvhost {

Image FromBgra(const std::uint8_t* topRow, int width, int height, std::ptrdiff_t stride, bool keepAlpha) {
  Image image(width, height, keepAlpha ? 4 : 3);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = topRow + y * stride;
    std::uint8_t* dst = image.Row(y);
    for (int x = 0; x < width; ++x, src += 4) {
      *dst++ = src[2];
      *dst++ = src[1];
      *dst++ = src[0];
      if (keepAlpha) *dst++ = src[3];
    }
  }
  return image;
}

}  // namespace flvhost
