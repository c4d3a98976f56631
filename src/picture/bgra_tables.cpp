#include "picture/bgra_tables.h"

#include <algorithm>

namespace picture {
namespace {

constexpr std::uint32_t kLaneB = 4;        // weight of one unit in the B lane (bits 2-11)
constexpr std::uint32_t kLaneG = 4096;     // G lane, bits 12-21
constexpr std::uint32_t kLaneR = 4194304;  // R lane, bits 22-31

// trunc toward zero, then floor shift: the rule the tables are built by.
int ScaledTerm(double value, double scale256) { return static_cast<std::int32_t>(value * scale256 + 128) >> 8; }

struct Coefficients {
  double rv, gv, bu, gu, ys;
};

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
  const double c = std::clamp(n - 128, -112, 112);
  ChromaTerms t{};
  t.r = ScaledTerm(c, k.rv * 256);
  t.gv = ScaledTerm(c, -k.gv * 256);
  t.gu = ScaledTerm(c, -k.gu * 256);
  t.b = ScaledTerm(c, k.bu * 256);
  return t;
}

void BuildBt601VideoRangeTables(BgraTables& tables) {
  for (int n = 0; n < 256; ++n) {
    const std::uint32_t y = static_cast<std::uint32_t>(ScaledLuma(n));
    tables.lumaTerms[n] = y * kLaneR + y * kLaneG + y * kLaneB;
    const ChromaTerms t = ChromaTermsFor(n);
    tables.vTerms[n] =
        static_cast<std::uint32_t>(t.r + 256) * kLaneR + static_cast<std::uint32_t>(t.gv + 256) * kLaneG + 256 * kLaneB;
    tables.uTerms[n] =
        256 * kLaneR + static_cast<std::uint32_t>(t.gu + 256) * kLaneG + static_cast<std::uint32_t>(t.b + 256) * kLaneB;
  }
}

}  // namespace picture
