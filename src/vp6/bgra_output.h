#pragma once
// The decoder's BGRA output: its caller's descriptor turned into a target of
// the shared conversion (picture/bgra_converter.h).
#include <cstdint>

#include "picture/bgra_converter.h"
#include "vp6/decoder.h"  // BgraOutputDesc

namespace vp6 {

inline constexpr std::int32_t kBgraFormat = 3;
inline constexpr int kBgraFormatRefused = 50;

// Where picture row 0 goes and the step between rows, for width x height pixels.
picture::BgraTarget BgraTargetFor(const BgraOutputDesc& desc, int width, int height);

// The conversion entry: nothing is written and 0 is returned for a null descriptor or absent
// luma plane; kBgraFormatRefused for a format other than kBgraFormat; otherwise the top-left
// width x height pixels (with alpha when the picture has an alpha plane) are written and 0 returned.
int ConvertFrameToBgra(const picture::BgraConverter& converter, const BgraOutputDesc* desc,
                       const picture::PictureView& picture, int width, int height);

}  // namespace vp6
