// The four-sample half-pel average (A + B + C + D + 2) >> 2, AVX2, in 16 bits: each source row's
// horizontal pair sums A + B (at most 510) are formed once and shared by the two output rows they
// belong to, and two output rows share one register.
// - 16 wide: a register holds one row's 16 pair sums; two output rows are packed together.
// - 8 wide: a register holds the pair sums of two rows (row j low, row j + 1 high).
// Also the row copy of runs of skipped macroblocks, 32 bytes at a time.
#include <immintrin.h>

#include "h263/x86/dsp_x86.h"
#include "h263/x86/row_moves_avx2.h"

namespace h263 {

namespace {

inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline __m256i Average(__m256i above, __m256i below) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(above, below), _mm256_set1_epi16(2)), 2);
}

// Pair sums of a 16-pixel row.
inline __m256i RowSums16(const std::uint8_t* p) {
  const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
  return _mm256_add_epi16(a, b);
}

// Pair sums of the 8-pixel rows at p (low half) and, unless Single, p + stride (high half).
template <bool Single>
inline __m256i RowSums8x2(const std::uint8_t* p, std::ptrdiff_t stride) {
  __m128i a;
  __m128i b;
  if constexpr (Single) {
    a = Load8(p);
    b = Load8(p + 1);
  } else {
    a = LoadRows8(p, p + stride);
    b = LoadRows8(p + 1, p + stride + 1);
  }
  return _mm256_add_epi16(_mm256_cvtepu8_epi16(a), _mm256_cvtepu8_epi16(b));
}

// Output rows j and j + 1 from the pair sums of rows j, j + 1 (pair) and j + 2 (low half of next).
inline void StoreAverages8(std::uint8_t* destination, std::ptrdiff_t stride, __m256i pair, __m256i next) {
  const __m256i out = Average(pair, _mm256_permute2x128_si256(pair, next, 0x21));
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
  StoreRows8(destination, destination + stride, bytes);
}

}  // namespace

template <int N>
void PredictDiagonalAvx2(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                         std::ptrdiff_t sourceStride) {
  if constexpr (N == 16) {
    __m256i above = RowSums16(source);
    for (int j = 0; j < 16; j += 2) {
      const __m256i middle = RowSums16(source + (j + 1) * sourceStride);
      const __m256i below = RowSums16(source + (j + 2) * sourceStride);
      // packus interleaves 128-bit halves: row j's pixels 0..7, row j+1's 0..7 | row j's 8..15, row j+1's 8..15.
      const __m256i packed =
          _mm256_permute4x64_epi64(_mm256_packus_epi16(Average(above, middle), Average(middle, below)), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + j * destinationStride), _mm256_castsi256_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + (j + 1) * destinationStride),
                       _mm256_extracti128_si256(packed, 1));
      above = below;
    }
  } else {
    // Rows j + 1 and j + 2 come from two neighbouring pairs; the last source row (8) is read alone.
    __m256i pair = RowSums8x2<false>(source, sourceStride);
    for (int j = 0; j < 6; j += 2) {
      const __m256i next = RowSums8x2<false>(source + (j + 2) * sourceStride, sourceStride);
      StoreAverages8(destination + j * destinationStride, destinationStride, pair, next);
      pair = next;
    }
    StoreAverages8(destination + 6 * destinationStride, destinationStride, pair,
                   RowSums8x2<true>(source + 8 * sourceStride, sourceStride));
  }
}

void CopyRowsAvx2(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows) {
  for (int j = 0; j < rows; ++j) {
    const std::uint8_t* from = source + j * stride;
    std::uint8_t* to = destination + j * stride;
    int x = 0;
    for (; x + 64 <= width; x += 64) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), first);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x + 32), second);
    }
    if (x + 32 <= width) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x)));
      x += 32;
    }
    if (x + 16 <= width) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
      x += 16;
    }
    if (x < width) _mm_storel_epi64(reinterpret_cast<__m128i*>(to + x), Load8(from + x));
  }
}

template void PredictDiagonalAvx2<16>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictDiagonalAvx2<8>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);

}  // namespace h263
