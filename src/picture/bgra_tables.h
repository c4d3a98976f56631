#pragma once
// The colour arithmetic of the BGRA conversion as three 256-entry tables of
// packed channel words: a pixel is lumaTerms[Y] + uTerms[U] + vTerms[V] plus
// a bias-removing constant, with a short fix-up only when a lane left 0..255.
#include <cstdint>

namespace picture {

// A packed channel word holds three 10-bit two's-complement lanes: B in bits
// 2-11, G in bits 12-21, R in bits 22-31. The top two bits of each lane are
// its guard bits.
struct BgraTables {
  std::uint32_t lumaTerms[256];  // indexed by Y: scaled luma in all three lanes
  std::uint32_t uTerms[256];     // indexed by U: U contributions to G and B, bias 256 per lane
  std::uint32_t vTerms[256];     // indexed by V: V contributions to R and G, bias 256 per lane
};

// The per-unit chroma contributions behind the tables.
struct ChromaTerms {
  int r, gv, gu, b;  // contribution of V to R and G, of U to G and B
};

// BT.601 matrix, video range (luma 16..235, chroma 16..240).
void BuildBt601VideoRangeTables(BgraTables& tables);
int ScaledLuma(int y);              // Y' for a luma sample, 0..255
ChromaTerms ChromaTermsFor(int n);  // r, gv, gu, b for a chroma sample

// Packed-word pixel rule: 0x00RRGGBB for one (Y, U, V).
std::uint32_t ConvertPixel(const BgraTables& tables, int y, int u, int v);

}  // namespace picture
