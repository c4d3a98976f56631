#pragma once
// Conversion of a decoded 4:2:0 picture into 32-bit BGRA words (0xAARRGGBB, bytes B, G, R, A).
//
// The colour arithmetic lives in three 256-entry tables of packed channel words, built once per
// decoder instance: a pixel is lumaTerms[Y] + uTerms[U] + vTerms[V] plus a bias-removing constant,
// with a short fix-up only when a lane left 0..255.
#include <cstddef>
#include <cstdint>

#include "vp6/decoder.h"  // BgraOutputDesc

namespace vp6 {

// A packed channel word holds three 10-bit two's-complement lanes: B in bits 2-11, G in bits
// 12-21, R in bits 22-31. The top two bits of each lane are its guard bits.
struct BgraConverter {
  std::uint32_t lumaTerms[256];  // indexed by Y: scaled luma in all three lanes
  std::uint32_t uTerms[256];     // indexed by U: U contributions to G and B, bias 256 per lane
  std::uint32_t vTerms[256];     // indexed by V: V contributions to R and G, bias 256 per lane
};

// The per-unit chroma contributions behind the tables (exposed for tests and fast paths).
struct ChromaTerms {
  int r, gv, gu, b;  // contribution of V to R and G, of U to G and B
};

// Builds the tables for the BT.601 matrix, video range (luma 16..235, chroma 16..240).
void BuildBgraConverter(BgraConverter& converter);
int ScaledLuma(int y);              // Y' for a luma sample, 0..255
ChromaTerms ChromaTermsFor(int n);  // r, gv, gu, b for a chroma sample

// Packed-word pixel rule: returns 0x00RRGGBB for one (Y, U, V).
std::uint32_t ConvertPixel(const BgraConverter& converter, int y, int u, int v);

inline constexpr std::int32_t kBgraFormat = 3;
inline constexpr int kBgraFormatRefused = 50;

// Planes of the picture to convert; alpha is null unless an alpha plane is linked.
struct BgraSourcePlanes {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  const std::uint8_t* alpha;
  std::ptrdiff_t yStride;
  std::ptrdiff_t chromaStride;
  std::ptrdiff_t alphaStride;
};

// Row addressing shared by every converter: the first output row and the step between rows.
struct BgraRows {
  std::uint8_t* first;
  std::ptrdiff_t step;
};
BgraRows BgraRowsFor(const BgraOutputDesc& desc);

// Converts rows [0, height) and columns [0, width) of the planes. The reference routines are
// always built; the SSE2 ones give identical words.
using BgraConvertFn = void (*)(const BgraConverter& converter, const BgraSourcePlanes& planes,
                               BgraRows rows, int width, int height);
void ConvertToBgraRef(const BgraConverter&, const BgraSourcePlanes&, BgraRows, int, int);
void ConvertToBgraWithAlphaRef(const BgraConverter&, const BgraSourcePlanes&, BgraRows, int, int);
void ConvertToBgraSse2(const BgraConverter&, const BgraSourcePlanes&, BgraRows, int, int);
void ConvertToBgraWithAlphaSse2(const BgraConverter&, const BgraSourcePlanes&, BgraRows, int, int);

// The conversion entry: nothing is written and 0 is returned for a null descriptor or absent
// luma plane; kBgraFormatRefused for a format other than kBgraFormat; otherwise the picture
// (with alpha when planes.alpha is set) is written and 0 returned.
int ConvertFrameToBgra(const BgraConverter& converter, const BgraOutputDesc* desc,
                       const BgraSourcePlanes& planes, int width, int height);

}  // namespace vp6
