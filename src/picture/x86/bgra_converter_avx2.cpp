// AVX2 conversion, thirty-two pixels of two rows at a time: the SSE2 version's closed-form
// terms with the tables' constants (see bgra_converter_sse2.cpp) in 256-bit registers. The
// in-lane unpacks and packs of AVX2 keep each 128-bit half in pixel order, so only the final
// BGRA words need a cross-half permute. The last columns (fewer than thirty-two) go through the
// SSE2 version.
//
// Built with -mavx2: everything here is file-local, so that no inline function compiled for
// AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include "picture/bgra_routines.h"
#include "picture/x86/bgra_row_pairs.h"

namespace picture {
namespace {

// The closed-form constants of the tables' colour space (see bgra_converter_sse2.cpp).
struct SimdForms {
  __m256i r, gv, gu, b;                      // multiplier and rounding pairs
  __m128i rShift, gvShift, guShift, bShift;  // shift counts
  __m128i chromaLow, chromaHigh;             // bytes
  __m256i lumaLow8, lumaHigh8, lumaLow16, lumaMultiplier;
};

inline __m256i PairConstant(int multiplier, int rounding) {
  return _mm256_set1_epi32(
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
  s.lumaLow8 = _mm256_set1_epi8(static_cast<char>(f.lumaLow));
  s.lumaHigh8 = _mm256_set1_epi8(static_cast<char>(f.lumaHigh));
  s.lumaLow16 = _mm256_set1_epi16(f.lumaLow);
  s.lumaMultiplier = _mm256_set1_epi16(static_cast<short>(f.lumaMultiplier));
  return s;
}

// One chroma term for sixteen samples c (-128..127, 16-bit): floor((c * m + r) >> n).
inline __m256i ChromaTerm(__m256i c, __m256i multiplierAndRounding, __m128i shift) {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(c, one), multiplierAndRounding);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(c, one), multiplierAndRounding);
  return _mm256_packs_epi32(_mm256_sra_epi32(lo, shift), _mm256_sra_epi32(hi, shift));  // [-238, 238]
}

struct ChromaLanes {
  __m256i r, g, b;  // sixteen 16-bit terms each, in sample order
};

inline ChromaLanes ChromaFor(const std::uint8_t* u, const std::uint8_t* v, const SimdForms& f) {
  const __m256i bias = _mm256_set1_epi16(128);
  __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  u8 = _mm_min_epu8(_mm_max_epu8(u8, f.chromaLow), f.chromaHigh);
  v8 = _mm_min_epu8(_mm_max_epu8(v8, f.chromaLow), f.chromaHigh);
  const __m256i cu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), bias);  // [-128, 127]
  const __m256i cv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), bias);
  ChromaLanes out;
  out.r = ChromaTerm(cv, f.r, f.rShift);
  out.b = ChromaTerm(cu, f.b, f.bShift);
  out.g = _mm256_add_epi16(ChromaTerm(cv, f.gv, f.gvShift), ChromaTerm(cu, f.gu, f.guShift));  // [-135, 135]
  return out;
}

// Y' for sixteen 16-bit luma samples (already limited to the range), as in the SSE2 version.
inline __m256i ScaledLuma16(__m256i y16, const SimdForms& f) {
  const __m256i x = _mm256_slli_epi16(_mm256_sub_epi16(y16, f.lumaLow16), 8);  // [0, 255 * 256]
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(x, f.lumaMultiplier), _mm256_set1_epi16(32)), 6);
}

// One channel of 32 pixels: luma plus the chroma term of each pixel pair, saturated to 0..255.
inline __m256i Channel(__m256i yLo, __m256i yHi, __m256i term) {
  // yLo holds pixels 0..7 | 16..23, yHi 8..15 | 24..31; term holds pairs 0..7 | 8..15.
  return _mm256_packus_epi16(_mm256_add_epi16(yLo, _mm256_unpacklo_epi16(term, term)),
                             _mm256_add_epi16(yHi, _mm256_unpackhi_epi16(term, term)));
}

template <bool kAlpha>
inline void ConvertRow32(const std::uint8_t* yRow, const std::uint8_t* aRow, const ChromaLanes& c, const SimdForms& f,
                         std::uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow));
  y8 = _mm256_min_epu8(_mm256_max_epu8(y8, f.lumaLow8), f.lumaHigh8);
  const __m256i yLo = ScaledLuma16(_mm256_unpacklo_epi8(y8, zero), f);
  const __m256i yHi = ScaledLuma16(_mm256_unpackhi_epi8(y8, zero), f);
  __m256i b = Channel(yLo, yHi, c.b);
  __m256i g = Channel(yLo, yHi, c.g);
  __m256i r = Channel(yLo, yHi, c.r);
  __m256i a;
  if constexpr (kAlpha) {
    // Limiting every channel to alpha also makes alpha 0 give an all-zero pixel.
    a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aRow));
    b = _mm256_min_epu8(b, a);
    g = _mm256_min_epu8(g, a);
    r = _mm256_min_epu8(r, a);
  } else {
    a = _mm256_set1_epi8(static_cast<char>(0xFF));
  }
  const __m256i bgLo = _mm256_unpacklo_epi8(b, g);  // pixels 0..7 | 16..23
  const __m256i bgHi = _mm256_unpackhi_epi8(b, g);  // pixels 8..15 | 24..31
  const __m256i raLo = _mm256_unpacklo_epi8(r, a);
  const __m256i raHi = _mm256_unpackhi_epi8(r, a);
  const __m256i w0 = _mm256_unpacklo_epi16(bgLo, raLo);  // pixels 0..3 | 16..19
  const __m256i w1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4..7 | 20..23
  const __m256i w2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 8..11 | 24..27
  const __m256i w3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 12..15 | 28..31
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(w0, w1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(w2, w3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(w0, w1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(w2, w3, 0x31));
}

template <bool kAlpha>
void ConvertAvx2(const BgraTables& tables, const PictureView& p, const BgraTarget& target) {
  const SimdForms forms = SimdFormsOf(tables.forms);
  x86::ConvertRowPairs<32, kAlpha>(
      tables, p, target, [&](const std::uint8_t* u, const std::uint8_t* v) { return ChromaFor(u, v, forms); },
      [&](const std::uint8_t* y, const std::uint8_t* a, const ChromaLanes& c, std::uint8_t* out) {
        ConvertRow32<kAlpha>(y, a, c, forms, out);
      },
      kAlpha ? ConvertToBgraWithAlphaSse2 : ConvertToBgraSse2);
}

}  // namespace

void ConvertToBgraAvx2(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertAvx2<false>(t, p, target);
}

void ConvertToBgraWithAlphaAvx2(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertAvx2<true>(t, p, target);
}

}  // namespace picture
