/*
 * Converts the plug-in's blue-first pixels to the red-first order of Image, dividing out or
 * dropping alpha on request.
 */
#include "image.h"

namespace flvhost {

Image FromBgra(const std::uint8_t* topRow, int width, int height, std::ptrdiff_t stride, AlphaForm alpha) {
  Image image(width, height, alpha == AlphaForm::kDrop ? 3 : 4);
  for (int y = 0; y < height; ++y) {
    // The product is signed, so a negative stride walks back through a bottom-up buffer.
    const std::uint8_t* src = topRow + y * stride;
    std::uint8_t* dst = image.Row(y);
    for (int x = 0; x < width; ++x, src += 4) {
      if (alpha == AlphaForm::kStraight) {
        *dst++ = Unpremultiply(src[2], src[3]);
        *dst++ = Unpremultiply(src[1], src[3]);
        *dst++ = Unpremultiply(src[0], src[3]);
      } else {
        *dst++ = src[2];
        *dst++ = src[1];
        *dst++ = src[0];
      }
      // Written only for four-channel images, which keeps dst in step with the row length.
      if (alpha != AlphaForm::kDrop) *dst++ = src[3];
    }
  }
  return image;
}

}  // namespace flvhost
