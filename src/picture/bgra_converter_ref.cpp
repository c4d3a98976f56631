// Reference conversion through the packed-word tables.
#include <algorithm>
#include <cstring>

#include "picture/bgra_routines.h"

namespace picture {
namespace {

constexpr std::uint32_t kRemoveBias = 0x7FDFF800;  // minus two bias words of 256 per lane

// Turns a summed channel word (bias removed) into 0x00RRGGBB.
inline std::uint32_t FinishWord(std::uint32_t w) {
  if (w & 0x40100400u) {
    if (w & (1u << 10)) {
      if (w & (1u << 11)) {
        w = (w & ~0x3FFu) + 0x400u;  // B negative: 0, borrow returned to G
      } else {
        w |= 0x3FFu;  // B too large: 255
      }
    }
    if (w & (1u << 20)) {
      if (w & (1u << 21)) {
        w = (w & ~0xFFC00u) + 0x100000u;  // G negative: 0, borrow returned to R
      } else {
        w |= 0xFFC00u;  // G too large: 255
      }
    }
    if (w & (1u << 30)) {
      if (w & (1u << 31)) {
        w = (w & ~0x3FF00000u) + 0x40000000u;  // R negative: 0, carry leaves the word
      } else {
        w = (w & 0xFFFFFu) | 0x3FF00000u;  // R too large: 255
      }
    }
  }
  return ((w >> 6) & 0xFF0000u) | ((w >> 4) & 0xFF00u) | ((w >> 2) & 0xFFu);
}

inline std::uint32_t ChromaWord(const BgraTables& t, int u, int v) { return t.uTerms[u] + t.vTerms[v] + kRemoveBias; }

inline std::uint32_t WithAlpha(std::uint32_t rgb, std::uint32_t a) {
  if (a == 0) return 0;
  const std::uint32_t r = std::min(rgb >> 16, a);
  const std::uint32_t g = std::min((rgb >> 8) & 0xFFu, a);
  const std::uint32_t b = std::min(rgb & 0xFFu, a);
  return a << 24 | r << 16 | g << 8 | b;
}

template <bool kAlpha>
void ConvertRef(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  for (int y = 0; y < target.height; ++y) {
    const std::uint8_t* yRow = p.y + y * p.yStride;
    const std::uint8_t* uRow = p.u + (y / 2) * p.chromaStride;
    const std::uint8_t* vRow = p.v + (y / 2) * p.chromaStride;
    const std::uint8_t* aRow = kAlpha ? p.alpha + y * p.alphaStride : nullptr;
    std::uint8_t* out = target.firstRow + y * target.step;  // the caller's buffer need not be word-aligned
    for (int x = 0; x < target.width; ++x) {
      const std::uint32_t rgb = FinishWord(t.lumaTerms[yRow[x]] + ChromaWord(t, uRow[x / 2], vRow[x / 2]));
      std::uint32_t word;
      if constexpr (kAlpha) {
        word = WithAlpha(rgb, aRow[x]);
      } else {
        word = 0xFF000000u | rgb;
      }
      std::memcpy(out + 4 * x, &word, 4);  // little-endian: bytes B, G, R, A
    }
  }
}

}  // namespace

std::uint32_t ConvertPixel(const BgraTables& tables, int y, int u, int v) {
  return FinishWord(tables.lumaTerms[y] + ChromaWord(tables, u, v));
}

void ConvertToBgraRef(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertRef<false>(t, p, target);
}

void ConvertToBgraWithAlphaRef(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertRef<true>(t, p, target);
}

}  // namespace picture
