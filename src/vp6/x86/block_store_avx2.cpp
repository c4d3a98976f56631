// AVX2 block stores: four rows of eight pixels per step, each pair of rows in one 128-bit half
// of a register of 16-bit lanes; results equal the reference routines.
//
// Built with -mavx2: everything here is file-local, so that no inline function compiled for
// AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include <cstddef>

#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/residual_add_avx2.h"

namespace vp6 {

namespace {

struct FileTag {};

inline __m256i LoadResidual(const int16_t* residual) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual));
}

// Eight bytes at a and at b as one 16-byte value (a first).
inline __m128i TwoRows(const uint8_t* a, const uint8_t* b) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

// The high eight bytes of v at p (any alignment).
inline void StoreHigh8(uint8_t* p, __m128i v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v)); }

// pixels holds, after a 16-bit pack of rows [r | r + 1] with rows [r + 2 | r + 3], the byte rows
// [r, r + 2 | r + 1, r + 3]: each goes to its row of the destination.
inline void StoreFourRows(uint8_t* destination, int32_t stride, __m256i pixels) {
  const __m128i even = _mm256_castsi256_si128(pixels);      // rows r, r + 2
  const __m128i odd = _mm256_extracti128_si256(pixels, 1);  // rows r + 1, r + 3
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), even);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + stride), odd);
  StoreHigh8(destination + 2 * stride, even);
  StoreHigh8(destination + 3 * stride, odd);
}

}  // namespace

void IntraStoreAvx2(uint8_t* destination, const int16_t* residual, int32_t stride) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  for (int r = 0; r < 8; r += 4) {
    // Signed saturation to -128..127, then +128 as the top-bit flip.
    const __m256i packed = _mm256_packs_epi16(LoadResidual(residual + 8 * r), LoadResidual(residual + 8 * r + 16));
    StoreFourRows(destination + r * stride, stride, _mm256_xor_si256(packed, bias));
  }
}

void CopyAddAvx2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; r += 4) {
    const uint8_t* row = reference + r * stride;
    // reference + residual in [-2^15, 2^15 + 255): saturating adds keep the clamp exact.
    const __m256i top =
        _mm256_adds_epi16(_mm256_cvtepu8_epi16(TwoRows(row, row + stride)), LoadResidual(residual + 8 * r));
    const __m256i bottom = _mm256_adds_epi16(_mm256_cvtepu8_epi16(TwoRows(row + 2 * stride, row + 3 * stride)),
                                             LoadResidual(residual + 8 * r + 16));
    StoreFourRows(destination + r * stride, stride, _mm256_packus_epi16(top, bottom));
  }
}

// Two rows of sixteen pixels per step.
void CopyAdd16Avx2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  const std::ptrdiff_t s = stride;
  for (int r = 0; r < 16; r += 2) {
    const __m256i upper = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + r * s)));
    const __m256i lower =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + (r + 1) * s)));
    residual_add::AddStoreRows16<FileTag>(residual, r, upper, lower, destination, s);
  }
}

void PredictionAddAvx2(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride) {
  for (int r = 0; r < 8; r += 4) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 8 * r));  // rows r, r + 1
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 8 * r + 16));
    const __m256i a = _mm256_adds_epi16(_mm256_cvtepu8_epi16(top), LoadResidual(residual + 8 * r));
    const __m256i b = _mm256_adds_epi16(_mm256_cvtepu8_epi16(bottom), LoadResidual(residual + 8 * r + 16));
    StoreFourRows(destination + r * stride, stride, _mm256_packus_epi16(a, b));
  }
}

}  // namespace vp6
