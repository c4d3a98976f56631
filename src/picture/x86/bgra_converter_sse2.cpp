// SSE2 conversion, sixteen pixels of two rows at a time. Instead of the packed-word tables it
// evaluates the same terms in closed form: each term is floor((x * M + R) / 2^N) with the constants
// the tables were built with (BgraTermForms), chosen so that the result equals the table's
// trunc-then-floor value for every possible sample (the routine checker compares every (Y, U, V)
// against the reference, in every colour space). Per-channel saturation then gives exactly the
// clamped sums of the packed-word rule.
#include <emmintrin.h>

#include "picture/bgra_routines.h"
#include "picture/x86/bgra_row_pairs.h"

namespace picture {
namespace {

// The closed-form constants of the tables' colour space, in vector registers.
struct SimdForms {
  __m128i r, gv, gu, b;                      // multiplier and rounding pairs
  __m128i rShift, gvShift, guShift, bShift;  // shift counts
  __m128i chromaLow, chromaHigh;             // bytes
  __m128i lumaLow8, lumaHigh8, lumaLow16, lumaMultiplier;
};

inline __m128i PairConstant(int multiplier, int rounding) {
  return _mm_set1_epi32(
      static_cast<int>((static_cast<unsigned>(rounding) << 16) | (static_cast<unsigned>(multiplier) & 0xFFFFu)));
}

SimdForms SimdFormsOf(const BgraTermForms& f) {
  SimdForms s;
  s.r = PairConstant(f.r.multiplier, f.r.rounding);
  s.gv = PairConstant(f.gv.multiplier, f.gv.rounding);
  s.gu = PairConstant(f.gu.multiplier, f.gu.rounding);
  s.b = PairConstant(f.b.multiplier, f.b.rounding);
  s.rShift = _mm_cvtsi32_si128(f.r.shift);
  s.gvShift = _mm_cvtsi32_si128(f.gv.shift);
  s.guShift = _mm_cvtsi32_si128(f.gu.shift);
  s.bShift = _mm_cvtsi32_si128(f.b.shift);
  s.chromaLow = _mm_set1_epi8(static_cast<char>(f.chromaLow));
  s.chromaHigh = _mm_set1_epi8(static_cast<char>(f.chromaHigh));
  s.lumaLow8 = _mm_set1_epi8(static_cast<char>(f.lumaLow));
  s.lumaHigh8 = _mm_set1_epi8(static_cast<char>(f.lumaHigh));
  s.lumaLow16 = _mm_set1_epi16(f.lumaLow);
  s.lumaMultiplier = _mm_set1_epi16(static_cast<short>(f.lumaMultiplier));
  return s;
}

// One chroma term for eight samples c (-128..127, 16-bit): floor((c * m + r) >> n).
inline __m128i ChromaTerm(__m128i c, __m128i multiplierAndRounding, __m128i shift) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, one), multiplierAndRounding);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, one), multiplierAndRounding);
  return _mm_packs_epi32(_mm_sra_epi32(lo, shift), _mm_sra_epi32(hi, shift));  // [-238, 238]
}

struct ChromaLanes {
  __m128i r, g, b;  // eight 16-bit terms each
};

inline ChromaLanes ChromaFor(const std::uint8_t* u, const std::uint8_t* v, const SimdForms& f) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
  __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
  u8 = _mm_min_epu8(_mm_max_epu8(u8, f.chromaLow), f.chromaHigh);
  v8 = _mm_min_epu8(_mm_max_epu8(v8, f.chromaLow), f.chromaHigh);
  const __m128i cu = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), bias);  // [-128, 127]
  const __m128i cv = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), bias);
  ChromaLanes out;
  out.r = ChromaTerm(cv, f.r, f.rShift);
  out.b = ChromaTerm(cu, f.b, f.bShift);
  out.g = _mm_add_epi16(ChromaTerm(cv, f.gv, f.gvShift), ChromaTerm(cu, f.gu, f.guShift));  // [-135, 135]
  return out;
}

// Y' for eight 16-bit luma samples (already limited to the range): video range
// floor(((y - 16) * 19077 + 8192) / 2^14), full range y itself.
inline __m128i ScaledLuma8(__m128i y16, const SimdForms& f) {
  const __m128i x = _mm_slli_epi16(_mm_sub_epi16(y16, f.lumaLow16), 8);  // [0, 255 * 256]
  return _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(x, f.lumaMultiplier), _mm_set1_epi16(32)), 6);
}

template <bool kAlpha>
inline void ConvertRow16(const std::uint8_t* yRow, const std::uint8_t* aRow, const ChromaLanes& c, const SimdForms& f,
                         std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow));
  y8 = _mm_min_epu8(_mm_max_epu8(y8, f.lumaLow8), f.lumaHigh8);
  const __m128i yLo = ScaledLuma8(_mm_unpacklo_epi8(y8, zero), f);
  const __m128i yHi = ScaledLuma8(_mm_unpackhi_epi8(y8, zero), f);
  // Each chroma lane covers two neighbouring pixels.
  __m128i b = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(c.b, c.b)),
                               _mm_add_epi16(yHi, _mm_unpackhi_epi16(c.b, c.b)));
  __m128i g = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(c.g, c.g)),
                               _mm_add_epi16(yHi, _mm_unpackhi_epi16(c.g, c.g)));
  __m128i r = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(c.r, c.r)),
                               _mm_add_epi16(yHi, _mm_unpackhi_epi16(c.r, c.r)));
  __m128i a;
  if constexpr (kAlpha) {
    // Limiting every channel to alpha also makes alpha 0 give an all-zero pixel.
    a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aRow));
    b = _mm_min_epu8(b, a);
    g = _mm_min_epu8(g, a);
    r = _mm_min_epu8(r, a);
  } else {
    a = _mm_set1_epi8(static_cast<char>(0xFF));
  }
  const __m128i bgLo = _mm_unpacklo_epi8(b, g);
  const __m128i bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i raLo = _mm_unpacklo_epi8(r, a);
  const __m128i raHi = _mm_unpackhi_epi8(r, a);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
}

template <bool kAlpha>
void ConvertSse2(const BgraTables& tables, const PictureView& p, const BgraTarget& target) {
  const SimdForms forms = SimdFormsOf(tables.forms);
  x86::ConvertRowPairs<16, kAlpha>(
      tables, p, target, [&](const std::uint8_t* u, const std::uint8_t* v) { return ChromaFor(u, v, forms); },
      [&](const std::uint8_t* y, const std::uint8_t* a, const ChromaLanes& c, std::uint8_t* out) {
        ConvertRow16<kAlpha>(y, a, c, forms, out);
      },
      kAlpha ? ConvertToBgraWithAlphaRef : ConvertToBgraRef);
}

}  // namespace

void ConvertToBgraSse2(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertSse2<false>(t, p, target);
}

void ConvertToBgraWithAlphaSse2(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertSse2<true>(t, p, target);
}

}  // namespace picture
