/*
 * Turns planar YUV pictures into 32-bit colour words by table lookup, so that the floating-point
 * matrix is evaluated just while the tables are filled. BuildBgraConverter must run before any
 * conversion, which then only reads the tables. For each pixel three table words and a constant
 * are added, all channels at once, and FinishWord repairs channels that left 0..255.
 * ConvertFrameToBgra checks its input, works out the row order and hands over to a routine with or
 * without alpha.
 */
#include "vp6/output/bgra_converter.h"

#include <algorithm>
#include <cstring>

namespace vp6 {
namespace {

constexpr std::uint32_t kLaneB = 4;        // weight of one unit in the B lane (bits 2-11)
constexpr std::uint32_t kLaneG = 4096;     // G lane, bits 12-21
constexpr std::uint32_t kLaneR = 4194304;  // R lane, bits 22-31
// Relies on unsigned wraparound: two biases of 256 in each lane sum to 0x80200800, and adding this
// constant brings that back to 0 modulo 2^32.
constexpr std::uint32_t kRemoveBias = 0x7FDFF800;  // minus two bias words of 256 per lane

// trunc toward zero, then floor shift: the rule the tables are built by.
int ScaledTerm(double value, double scale256) {
  // Adding 128 before the shift rounds to nearest. V = 16 gives -112 * 1.596 = -178.755, scaled
  // -45761 + 128 = -45633, and the arithmetic shift floors it to -179.
  return static_cast<std::int32_t>(value * scale256 + 128) >> 8;
}

struct Coefficients {
  double rv, gv, bu, gu, ys;
};

// Derives the factors from the luma weights: 255/224 stretches chroma and 255/219 luma to full
// range. The results are about rv 1.596, gv 0.813, bu 2.017, gu 0.392 and ys 1.164. ChromaTermsFor
// negates the two green factors.
Coefficients Bt601VideoRange() {
  const double kr = 0.299;
  const double kb = 0.114;
  const double kg = (1 - kr) - kb;
  const double s = 255.0 / 224.0;
  Coefficients c{};
  c.rv = (2 - 2 * kr) * s;
  c.gv = ((2 - 2 * kr) * kr * s) / kg;
  c.bu = (2 - 2 * kb) * s;
  c.gu = ((2 - 2 * kb) * kb * s) / kg;
  c.ys = 255.0 / 219.0;
  return c;
}

}  // namespace

int ScaledLuma(int y) {
  const int clamped = std::clamp(y, 16, 235);
  return ScaledTerm(clamped - 16, Bt601VideoRange().ys * 256);
}

ChromaTerms ChromaTermsFor(int n) {
  const Coefficients k = Bt601VideoRange();
  // The clamp bounds the largest term to about 226, so luma plus chroma stays within -226..481 and
  // fits a signed 10-bit lane.
  const double c = std::clamp(n - 128, -112, 112);
  ChromaTerms t{};
  t.r = ScaledTerm(c, k.rv * 256);
  t.gv = ScaledTerm(c, -k.gv * 256);
  t.gu = ScaledTerm(c, -k.gu * 256);
  t.b = ScaledTerm(c, k.bu * 256);
  return t;
}

void BuildBgraConverter(BgraConverter& converter) {
  for (int n = 0; n < 256; ++n) {
    const std::uint32_t y = static_cast<std::uint32_t>(ScaledLuma(n));
    converter.lumaTerms[n] = y * kLaneR + y * kLaneG + y * kLaneB;
    const ChromaTerms t = ChromaTermsFor(n);
    // The bias keeps negative terms from borrowing out of their lane. V does not affect B, yet
    // that lane still needs its 256, because kRemoveBias subtracts two biases from every lane.
    converter.vTerms[n] = static_cast<std::uint32_t>(t.r + 256) * kLaneR +
                          static_cast<std::uint32_t>(t.gv + 256) * kLaneG + 256 * kLaneB;
    converter.uTerms[n] = 256 * kLaneR + static_cast<std::uint32_t>(t.gu + 256) * kLaneG +
                          static_cast<std::uint32_t>(t.b + 256) * kLaneB;
  }
}

namespace {

// Turns a summed channel word (bias removed) into 0x00RRGGBB.
inline std::uint32_t FinishWord(std::uint32_t w) {
  // These are the lower guard bits of B, G and R. Lane sums lie between -256 and 511, so the bit
  // is set exactly when a lane is negative or above 255. The lanes are repaired from B upwards,
  // because a negative lane has borrowed one from the lane above.
  if (w & 0x40100400u) {
    if (w & (1u << 10)) {
      if (w & (1u << 11)) {
        // For B = -1 the guard bits are both set; adding 0x400 clears them and carries into bit
        // 12, which restores G.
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

inline std::uint32_t ChromaWord(const BgraConverter& c, int u, int v) {
  return c.uTerms[u] + c.vTerms[v] + kRemoveBias;
}

// Caps each channel at alpha instead of multiplying: a channel of 200 under alpha 128 becomes 128.
// Zero alpha clears the whole word.
inline std::uint32_t WithAlpha(std::uint32_t rgb, std::uint32_t a) {
  if (a == 0) return 0;
  const std::uint32_t r = std::min(rgb >> 16, a);
  const std::uint32_t g = std::min((rgb >> 8) & 0xFFu, a);
  const std::uint32_t b = std::min(rgb & 0xFFu, a);
  return a << 24 | r << 16 | g << 8 | b;
}

template <bool kAlpha>
void ConvertRef(const BgraConverter& c, const BgraSourcePlanes& p, BgraRows rows, int width,
                int height) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* yRow = p.y + y * p.yStride;
    // Halving the row and column makes each 2x2 luma block share one chroma sample.
    const std::uint8_t* uRow = p.u + (y / 2) * p.chromaStride;
    const std::uint8_t* vRow = p.v + (y / 2) * p.chromaStride;
    const std::uint8_t* aRow = kAlpha ? p.alpha + y * p.alphaStride : nullptr;
    std::uint8_t* out = rows.first + y * rows.step;  // the caller's buffer need not be word-aligned
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = FinishWord(c.lumaTerms[yRow[x]] + ChromaWord(c, uRow[x / 2], vRow[x / 2]));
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

// The arguments index 256-entry tables directly, so each must be in 0..255.
std::uint32_t ConvertPixel(const BgraConverter& converter, int y, int u, int v) {
  return FinishWord(converter.lumaTerms[y] + ChromaWord(converter, u, v));
}

BgraRows BgraRowsFor(const BgraOutputDesc& desc) {
  auto* base = static_cast<std::uint8_t*>(desc.pixels);
  if (desc.bottomUp != 0) {
    // Starts at the last row in memory and steps backwards: height 4 and stride 64 give offset 192
    // and step -64.
    return {base + static_cast<std::ptrdiff_t>(desc.height - 1) * desc.stride, -static_cast<std::ptrdiff_t>(desc.stride)};
  }
  return {base, desc.stride};
}

void ConvertToBgraRef(const BgraConverter& c, const BgraSourcePlanes& p, BgraRows rows, int width,
                      int height) {
  ConvertRef<false>(c, p, rows, width, height);
}

void ConvertToBgraWithAlphaRef(const BgraConverter& c, const BgraSourcePlanes& p, BgraRows rows,
                               int width, int height) {
  ConvertRef<true>(c, p, rows, width, height);
}

int ConvertFrameToBgra(const BgraConverter& converter, const BgraOutputDesc* desc,
                       const BgraSourcePlanes& planes, int width, int height) {
  if (desc == nullptr || planes.y == nullptr) return 0;
  // Tested before the size, so a wrong format is reported even for an empty picture.
  if (desc->format != kBgraFormat) return kBgraFormatRefused;
  if (width <= 0 || height <= 0) return 0;
  const BgraRows rows = BgraRowsFor(*desc);
  if (planes.alpha != nullptr) {
    ConvertToBgraWithAlphaSse2(converter, planes, rows, width, height);
  } else {
    ConvertToBgraSse2(converter, planes, rows, width, height);
  }
  return 0;
}

}  // namespace vp6
