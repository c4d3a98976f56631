// AVX-512 conversion, sixty-four pixels of two rows at a time: the SSE2 version's closed-form
// terms with the tables' constants (see bgra_converter_sse2.cpp) in 512-bit registers. The
// in-lane unpacks and packs keep each 128-bit quarter in pixel order (quarter j holds pixels
// 16j .. 16j + 15), so only the final BGRA words need a cross-quarter shuffle. The last columns
// (fewer than sixty-four) go through the AVX2 version.
//
// Built with -mavx512f -mavx512bw -mavx512vl: everything here is file-local, so that no inline
// function compiled for AVX-512 can stand in for another file's copy.
#include "common/avx512_intrinsics.h"  // first: it includes immintrin.h

#include "picture/bgra_routines.h"
#include "picture/x86/bgra_row_pairs.h"

namespace picture {
namespace {

// The closed-form constants of the tables' colour space (see bgra_converter_sse2.cpp).
struct SimdForms {
  __m512i r, gv, gu, b;                      // multiplier and rounding pairs
  __m128i rShift, gvShift, guShift, bShift;  // shift counts
  __m256i chromaLow, chromaHigh;             // bytes
  __m512i lumaLow8, lumaHigh8, lumaLow16, lumaMultiplier;
};

inline __m512i PairConstant(int multiplier, int rounding) {
  return _mm512_set1_epi32(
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
  s.chromaLow = _mm256_set1_epi8(static_cast<char>(f.chromaLow));
  s.chromaHigh = _mm256_set1_epi8(static_cast<char>(f.chromaHigh));
  s.lumaLow8 = _mm512_set1_epi8(static_cast<char>(f.lumaLow));
  s.lumaHigh8 = _mm512_set1_epi8(static_cast<char>(f.lumaHigh));
  s.lumaLow16 = _mm512_set1_epi16(f.lumaLow);
  s.lumaMultiplier = _mm512_set1_epi16(static_cast<short>(f.lumaMultiplier));
  return s;
}

// One chroma term for 32 samples c (-128..127, 16-bit): floor((c * m + r) >> n).
inline __m512i ChromaTerm(__m512i c, __m512i multiplierAndRounding, __m128i shift) {
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(c, one), multiplierAndRounding);
  const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(c, one), multiplierAndRounding);
  return _mm512_packs_epi32(_mm512_sra_epi32(lo, shift), _mm512_sra_epi32(hi, shift));  // [-238, 238]
}

struct ChromaLanes {
  __m512i r, g, b;  // 32 16-bit terms each, in sample order
};

inline ChromaLanes ChromaFor(const std::uint8_t* u, const std::uint8_t* v, const SimdForms& f) {
  const __m512i bias = _mm512_set1_epi16(128);
  __m256i u8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
  __m256i v8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
  u8 = _mm256_min_epu8(_mm256_max_epu8(u8, f.chromaLow), f.chromaHigh);
  v8 = _mm256_min_epu8(_mm256_max_epu8(v8, f.chromaLow), f.chromaHigh);
  const __m512i cu = _mm512_sub_epi16(_mm512_cvtepu8_epi16(u8), bias);  // [-128, 127]
  const __m512i cv = _mm512_sub_epi16(_mm512_cvtepu8_epi16(v8), bias);
  ChromaLanes out;
  out.r = ChromaTerm(cv, f.r, f.rShift);
  out.b = ChromaTerm(cu, f.b, f.bShift);
  out.g = _mm512_add_epi16(ChromaTerm(cv, f.gv, f.gvShift), ChromaTerm(cu, f.gu, f.guShift));  // [-135, 135]
  return out;
}

// Y' for 32 16-bit luma samples (already limited to the range), as in the SSE2 version.
inline __m512i ScaledLuma16(__m512i y16, const SimdForms& f) {
  const __m512i x = _mm512_slli_epi16(_mm512_sub_epi16(y16, f.lumaLow16), 8);  // [0, 255 * 256]
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mulhi_epu16(x, f.lumaMultiplier), _mm512_set1_epi16(32)), 6);
}

// One channel of 64 pixels: luma plus the chroma term of each pixel pair, saturated to 0..255.
inline __m512i Channel(__m512i yLo, __m512i yHi, __m512i term) {
  // Quarter j: yLo holds pixels 16j .. 16j + 7, yHi 16j + 8 .. 16j + 15, term pairs 8j .. 8j + 7.
  return _mm512_packus_epi16(_mm512_add_epi16(yLo, _mm512_unpacklo_epi16(term, term)),
                             _mm512_add_epi16(yHi, _mm512_unpackhi_epi16(term, term)));
}

template <bool kAlpha>
inline void ConvertRow64(const std::uint8_t* yRow, const std::uint8_t* aRow, const ChromaLanes& c, const SimdForms& f,
                         std::uint8_t* out) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i y8 = _mm512_loadu_si512(yRow);
  y8 = _mm512_min_epu8(_mm512_max_epu8(y8, f.lumaLow8), f.lumaHigh8);
  const __m512i yLo = ScaledLuma16(_mm512_unpacklo_epi8(y8, zero), f);
  const __m512i yHi = ScaledLuma16(_mm512_unpackhi_epi8(y8, zero), f);
  __m512i b = Channel(yLo, yHi, c.b);
  __m512i g = Channel(yLo, yHi, c.g);
  __m512i r = Channel(yLo, yHi, c.r);
  __m512i a;
  if constexpr (kAlpha) {
    // Limiting every channel to alpha also makes alpha 0 give an all-zero pixel.
    a = _mm512_loadu_si512(aRow);
    b = _mm512_min_epu8(b, a);
    g = _mm512_min_epu8(g, a);
    r = _mm512_min_epu8(r, a);
  } else {
    a = _mm512_set1_epi8(static_cast<char>(0xFF));
  }
  const __m512i bgLo = _mm512_unpacklo_epi8(b, g);  // quarter j: pixels 16j .. 16j + 7
  const __m512i bgHi = _mm512_unpackhi_epi8(b, g);  // 16j + 8 .. 16j + 15
  const __m512i raLo = _mm512_unpacklo_epi8(r, a);
  const __m512i raHi = _mm512_unpackhi_epi8(r, a);
  const __m512i w0 = _mm512_unpacklo_epi16(bgLo, raLo);  // quarter j: pixels 16j .. 16j + 3
  const __m512i w1 = _mm512_unpackhi_epi16(bgLo, raLo);  // 16j + 4 .. 16j + 7
  const __m512i w2 = _mm512_unpacklo_epi16(bgHi, raHi);  // 16j + 8 .. 16j + 11
  const __m512i w3 = _mm512_unpackhi_epi16(bgHi, raHi);  // 16j + 12 .. 16j + 15
  // Output k (pixels 16k .. 16k + 15) is quarter k of w0, w1, w2 and w3.
  const __m512i w01Low = _mm512_shuffle_i64x2(w0, w1, 0x44);   // quarters 0, 1 of w0, then of w1
  const __m512i w01High = _mm512_shuffle_i64x2(w0, w1, 0xEE);  // quarters 2, 3
  const __m512i w23Low = _mm512_shuffle_i64x2(w2, w3, 0x44);
  const __m512i w23High = _mm512_shuffle_i64x2(w2, w3, 0xEE);
  _mm512_storeu_si512(out, _mm512_shuffle_i64x2(w01Low, w23Low, 0x88));
  _mm512_storeu_si512(out + 64, _mm512_shuffle_i64x2(w01Low, w23Low, 0xDD));
  _mm512_storeu_si512(out + 128, _mm512_shuffle_i64x2(w01High, w23High, 0x88));
  _mm512_storeu_si512(out + 192, _mm512_shuffle_i64x2(w01High, w23High, 0xDD));
}

template <bool kAlpha>
void ConvertAvx512(const BgraTables& tables, const PictureView& p, const BgraTarget& target) {
  const SimdForms forms = SimdFormsOf(tables.forms);
  x86::ConvertRowPairs<64, kAlpha>(
      tables, p, target, [&](const std::uint8_t* u, const std::uint8_t* v) { return ChromaFor(u, v, forms); },
      [&](const std::uint8_t* y, const std::uint8_t* a, const ChromaLanes& c, std::uint8_t* out) {
        ConvertRow64<kAlpha>(y, a, c, forms, out);
      },
      kAlpha ? ConvertToBgraWithAlphaAvx2 : ConvertToBgraAvx2);
}

}  // namespace

void ConvertToBgraAvx512(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertAvx512<false>(t, p, target);
}

void ConvertToBgraWithAlphaAvx512(const BgraTables& t, const PictureView& p, const BgraTarget& target) {
  ConvertAvx512<true>(t, p, target);
}

}  // namespace picture
