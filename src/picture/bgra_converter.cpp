/*
 * Pairs colour tables with CPU-specific routines, then checks each request before handing it to
 * one of them. The routines expect a non-empty target within the picture, and these checks
 * establish that. A converter must be built before its first use.
 */
#include "picture/bgra_converter.h"

#include <cassert>

namespace picture {

void BuildBgraConverter(BgraConverter& converter, std::uint32_t cpuFlags) {
  BuildBgraConverter(converter, cpuFlags, kBt601VideoRange);
}

void BuildBgraConverter(BgraConverter& converter, std::uint32_t cpuFlags, ColourSpace space) {
  BuildBgraTables(converter.tables, space);
  FillBgraRoutines(converter.routines, cpuFlags);
}

BgraResult ConvertToBgra(const BgraConverter& converter, const PictureView& picture, const BgraTarget& target) {
  if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr) return BgraResult::NoPicture;
  // Negative sizes are refused before the empty case, so -1 x 0 is NoTarget, while 0 x 5 is Ok
  // even without a row pointer.
  if (target.width < 0 || target.height < 0) return BgraResult::NoTarget;
  if (target.width == 0 || target.height == 0) return BgraResult::Ok;
  if (target.firstRow == nullptr) return BgraResult::NoTarget;
  if (target.width > picture.width || target.height > picture.height) return BgraResult::LargerThanPicture;
  // Chroma width rounds up: a picture 5 pixels wide needs 3 chroma samples per row.
  assert(picture.yStride >= picture.width && picture.chromaStride >= (picture.width + 1) / 2);
  if (picture.alpha != nullptr) {
    converter.routines.convertWithAlpha(converter.tables, picture, target);
  } else {
    converter.routines.convert(converter.tables, picture, target);
  }
  return BgraResult::Ok;
}

}  // namespace picture
