#include "picture/bgra_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

Coefficients CoefficientsOf(ColourSpace space) {
  const double kr = space.matrix == ColourMatrix::Bt709 ? 0.2126 : 0.299;
  const double kb = space.matrix == ColourMatrix::Bt709 ? 0.0722 : 0.114;
  const double kg = (1 - kr) - kb;
  const double s = space.fullRange ? 1.0 : 255.0 / 224.0;
  Coefficients c{};
  c.rv = (2 - 2 * kr) * s;
  c.gv = ((2 - 2 * kr) * kr * s) / kg;
  c.bu = (2 - 2 * kb) * s;
  c.gu = ((2 - 2 * kb) * kb * s) / kg;
  c.ys = space.fullRange ? 1.0 : 255.0 / 219.0;
  return c;
}

int LumaLow(ColourSpace space) { return space.fullRange ? 0 : 16; }
int LumaHigh(ColourSpace space) { return space.fullRange ? 255 : 235; }
int ChromaLow(ColourSpace space) { return space.fullRange ? 0 : 16; }
int ChromaHigh(ColourSpace space) { return space.fullRange ? 255 : 240; }

// The closed form of one chroma term: the largest shift (most precision) whose multiplier and
// rounding fit 16 bits and give the table's value for every sample of the range.
TermForm FindTermForm(ColourSpace space, int (*term)(const ChromaTerms&)) {
  const int lo = ChromaLow(space) - 128;
  const int hi = ChromaHigh(space) - 128;
  for (int shift = 14; shift >= 8; --shift) {
    const double exact = term(ChromaTermsFor(hi + 128, space)) * static_cast<double>(1 << shift) / hi;
    for (int delta = -64; delta <= 64; ++delta) {
      const std::int64_t multiplier = std::llround(exact) + delta;
      if (multiplier < -32768 || multiplier > 32767) continue;
      // Each sample c bounds the rounding: value * 2^shift <= c * m + rounding < (value + 1) * 2^shift.
      std::int64_t least = -32768;
      std::int64_t most = 32767;
      const std::int64_t unit = std::int64_t{1} << shift;
      for (int c = lo; c <= hi && least <= most; ++c) {
        const std::int64_t value = term(ChromaTermsFor(c + 128, space));
        least = std::max(least, value * unit - c * multiplier);
        most = std::min(most, (value + 1) * unit - 1 - c * multiplier);
      }
      if (least <= most)
        return TermForm{static_cast<std::int16_t>(multiplier), static_cast<std::int16_t>(least), shift};
    }
  }
  return TermForm{0, 0, -1};  // not reached for the four spaces (the routine checker covers each)
}

BgraTermForms FindTermForms(ColourSpace space) {
  BgraTermForms forms{};
  forms.r = FindTermForm(space, [](const ChromaTerms& t) { return t.r; });
  forms.gv = FindTermForm(space, [](const ChromaTerms& t) { return t.gv; });
  forms.gu = FindTermForm(space, [](const ChromaTerms& t) { return t.gu; });
  forms.b = FindTermForm(space, [](const ChromaTerms& t) { return t.b; });
  // 19077 / 2^16 * 2^8 / 2^6 is 255 / 219 closely enough for every luma sample; 16384 gives y.
  forms.lumaMultiplier = space.fullRange ? 16384 : 19077;
  forms.lumaLow = static_cast<std::uint8_t>(LumaLow(space));
  forms.lumaHigh = static_cast<std::uint8_t>(LumaHigh(space));
  forms.chromaLow = static_cast<std::uint8_t>(ChromaLow(space));
  forms.chromaHigh = static_cast<std::uint8_t>(ChromaHigh(space));
  return forms;
}

}  // namespace

int ScaledLuma(int y, ColourSpace space) {
  const int clamped = std::clamp(y, LumaLow(space), LumaHigh(space));
  return ScaledTerm(clamped - LumaLow(space), CoefficientsOf(space).ys * 256);
}

ChromaTerms ChromaTermsFor(int n, ColourSpace space) {
  const Coefficients k = CoefficientsOf(space);
  const double c = std::clamp(n, ChromaLow(space), ChromaHigh(space)) - 128;
  ChromaTerms t{};
  t.r = ScaledTerm(c, k.rv * 256);
  t.gv = ScaledTerm(c, -k.gv * 256);
  t.gu = ScaledTerm(c, -k.gu * 256);
  t.b = ScaledTerm(c, k.bu * 256);
  return t;
}

int ScaledLuma(int y) { return ScaledLuma(y, kBt601VideoRange); }
ChromaTerms ChromaTermsFor(int n) { return ChromaTermsFor(n, kBt601VideoRange); }

void BuildBgraTables(BgraTables& tables, ColourSpace space) {
  for (int n = 0; n < 256; ++n) {
    const std::uint32_t y = static_cast<std::uint32_t>(ScaledLuma(n, space));
    tables.lumaTerms[n] = y * kLaneR + y * kLaneG + y * kLaneB;
    const ChromaTerms t = ChromaTermsFor(n, space);
    tables.vTerms[n] =
        static_cast<std::uint32_t>(t.r + 256) * kLaneR + static_cast<std::uint32_t>(t.gv + 256) * kLaneG + 256 * kLaneB;
    tables.uTerms[n] =
        256 * kLaneR + static_cast<std::uint32_t>(t.gu + 256) * kLaneG + static_cast<std::uint32_t>(t.b + 256) * kLaneB;
  }
  tables.forms = FindTermForms(space);
}

void BuildBt601VideoRangeTables(BgraTables& tables) { BuildBgraTables(tables, kBt601VideoRange); }

}  // namespace picture
