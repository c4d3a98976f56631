#pragma once
// The BGRA conversion's routine table: a plain reference for every entry,
// and the SIMD versions over it for the CPU levels a converter may use.
#include <cstdint>

#include "picture/bgra_tables.h"
#include "picture/picture.h"

namespace picture {

// Converts the top-left target.width x target.height pixels of the picture
// (target.width and target.height at least 1, at most the picture's size);
// the ...WithAlpha routines read picture.alpha and write premultiplied
// pixels limited to alpha (alpha 0 gives an all-zero pixel), the others
// write alpha 255. Every level writes the same words.
using BgraConvertFn = void (*)(const BgraTables& tables, const PictureView& picture, const BgraTarget& target);

struct BgraRoutines {
  BgraConvertFn convert;
  BgraConvertFn convertWithAlpha;
};

void ConvertToBgraRef(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraWithAlphaRef(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraSse2(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraWithAlphaSse2(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraAvx2(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraWithAlphaAvx2(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraAvx512(const BgraTables&, const PictureView&, const BgraTarget&);
void ConvertToBgraWithAlphaAvx512(const BgraTables&, const PictureView&, const BgraTarget&);

// Fills routines with the reference entries, then with every level that
// cpuFlags (common/cpu.h) allows over them.
void FillBgraRoutines(BgraRoutines& routines, std::uint32_t cpuFlags);

}  // namespace picture
