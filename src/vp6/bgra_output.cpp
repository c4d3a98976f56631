/*
 * Checks the caller's output descriptor and turns it into the row pointer and signed row step that
 * the shared converter works with.
 */
#include "vp6/bgra_output.h"

namespace vp6 {

picture::BgraTarget BgraTargetFor(const BgraOutputDesc& desc, int width, int height) {
  auto* base = static_cast<std::uint8_t*>(desc.pixels);
  if (desc.bottomUp != 0) {
    // Picture row 0 goes to the last row in memory and the step runs backwards: height 4 and
    // stride 16 give base + 48 and -16. The descriptor's height counts here, not the picture's.
    return {base + static_cast<std::ptrdiff_t>(desc.height - 1) * desc.stride,
            -static_cast<std::ptrdiff_t>(desc.stride), width, height};
  }
  return {base, desc.stride, width, height};
}

int ConvertFrameToBgra(const picture::BgraConverter& converter, const BgraOutputDesc* desc,
                       const picture::PictureView& picture, int width, int height) {
  if (desc == nullptr || picture.y == nullptr) return 0;
  if (desc->format != kBgraFormat) return kBgraFormatRefused;
  // An empty area is a success with nothing to write.
  if (width <= 0 || height <= 0) return 0;
  // Any failure of the converter is reported with the same code as a refused format.
  return picture::ConvertToBgra(converter, picture, BgraTargetFor(*desc, width, height)) == picture::BgraResult::Ok
             ? 0
             : kBgraFormatRefused;
}

}  // namespace vp6
