#pragma once
// The colour arithmetic of the BGRA conversion as three 256-entry tables of
// packed channel words: a pixel is lumaTerms[Y] + uTerms[U] + vTerms[V] plus
// a bias-removing constant, with a short fix-up only when a lane left 0..255.
#include <cstdint>

namespace picture {

// A packed channel word holds three 10-bit two's-complement lanes: B in bits
// 2-11, G in bits 12-21, R in bits 22-31. The top two bits of each lane are
// its guard bits.
// The matrix and range a picture's samples are coded in.
enum class ColourMatrix : std::uint8_t { Bt601, Bt709 };
struct ColourSpace {
  ColourMatrix matrix = ColourMatrix::Bt601;
  bool fullRange = false;  // luma and chroma 0..255 instead of 16..235 and 16..240
  bool operator==(const ColourSpace&) const = default;
};
inline constexpr ColourSpace kBt601VideoRange{};

// One chroma term in closed form, for SIMD routines: floor((c * multiplier + rounding) / 2^shift)
// for c = sample - 128, the sample first limited to the range. The constants are chosen when the
// tables are built so that the result equals the table's term for every sample.
struct TermForm {
  std::int16_t multiplier;
  std::int16_t rounding;
  std::int32_t shift;
};

// The luma term in closed form: ((y - lumaLow) * 256 * lumaMultiplier / 2^16 + 32) / 2^6 with y
// first limited to lumaLow..lumaHigh; the chroma samples are limited to chromaLow..chromaHigh.
struct BgraTermForms {
  TermForm r, gv, gu, b;  // V to R, V to G, U to G, U to B
  std::uint16_t lumaMultiplier;
  std::uint8_t lumaLow, lumaHigh, chromaLow, chromaHigh;
};

struct BgraTables {
  std::uint32_t lumaTerms[256];  // indexed by Y: scaled luma in all three lanes
  std::uint32_t uTerms[256];     // indexed by U: U contributions to G and B, bias 256 per lane
  std::uint32_t vTerms[256];     // indexed by V: V contributions to R and G, bias 256 per lane
  BgraTermForms forms;           // the same terms for the SIMD routines
};

// The per-unit chroma contributions behind the tables.
struct ChromaTerms {
  int r, gv, gu, b;  // contribution of V to R and G, of U to G and B
};

// BT.601 matrix, video range (luma 16..235, chroma 16..240).
void BuildBt601VideoRangeTables(BgraTables& tables);
int ScaledLuma(int y);              // Y' for a luma sample, 0..255
ChromaTerms ChromaTermsFor(int n);  // r, gv, gu, b for a chroma sample

// The same for any of the colour spaces (BT.601 or BT.709, video or full range).
void BuildBgraTables(BgraTables& tables, ColourSpace space);
int ScaledLuma(int y, ColourSpace space);
ChromaTerms ChromaTermsFor(int n, ColourSpace space);

// Packed-word pixel rule: 0x00RRGGBB for one (Y, U, V).
std::uint32_t ConvertPixel(const BgraTables& tables, int y, int u, int v);

}  // namespace picture
