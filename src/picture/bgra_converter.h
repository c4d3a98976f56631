#pragma once
// Conversion of a decoded 4:2:0 picture into 32-bit BGRA words. A decoder
// builds one converter (colour tables and the routines its CPU level
// allows) and converts each picture it hands out through it.
#include <cstdint>

#include "picture/bgra_routines.h"
#include "picture/bgra_tables.h"
#include "picture/picture.h"

namespace picture {

struct BgraConverter {
  BgraTables tables;
  BgraRoutines routines;
};

// BT.601 video-range colours, routines for the levels cpuFlags allows.
void BuildBgraConverter(BgraConverter& converter, std::uint32_t cpuFlags);
// The colours of the given space, routines for the levels cpuFlags allows.
void BuildBgraConverter(BgraConverter& converter, std::uint32_t cpuFlags, ColourSpace space);

enum class BgraResult {
  Ok,
  NoPicture,          // a luma or chroma plane is absent
  NoTarget,           // negative size, or no rows to write into
  LargerThanPicture,  // the target asks for more pixels than the picture has
};

// Writes the top-left target.width x target.height pixels of the picture,
// with alpha when picture.alpha is set. Nothing is written unless the
// answer is Ok; an empty target (width or height 0) is Ok and writes nothing.
BgraResult ConvertToBgra(const BgraConverter& converter, const PictureView& picture, const BgraTarget& target);

}  // namespace picture
