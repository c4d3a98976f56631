// Motion compensated prediction with half-pel interpolation, SSE2.
//
// The two-sample averages (A + B + 1) >> 1 are pavgb exactly. The four-sample average is computed in
// 16 bits: each row's horizontal pair sum A + B (at most 510) is formed once and shared by the two
// output rows it belongs to; (sum of row j + sum of row j+1 + 2) >> 2 is at most 1022 before the shift.
#include <emmintrin.h>

#include "h263/x86/dsp_x86.h"

namespace h263 {

namespace {

template <int N>
inline __m128i LoadRow(const std::uint8_t* p) {
  if constexpr (N == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <int N>
inline void StoreRow(std::uint8_t* p, __m128i v) {
  if constexpr (N == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

// Horizontal pair sums A + B of one row as 16-bit lanes: low holds pixels 0..7, high 8..15.
struct PairSums {
  __m128i low;
  __m128i high;
};

template <int N>
inline PairSums RowPairSums(const std::uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = LoadRow<N>(p);
  const __m128i b = LoadRow<N>(p + 1);
  PairSums s;
  s.low = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  s.high = N == 16 ? _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)) : zero;
  return s;
}

}  // namespace

template <int N, int Mode>
void PredictSse2(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                 std::ptrdiff_t sourceStride) {
  if constexpr (Mode == 0) {
    for (int j = 0; j < N; ++j) StoreRow<N>(destination + j * destinationStride, LoadRow<N>(source + j * sourceStride));
  } else if constexpr (Mode == 1) {
    for (int j = 0; j < N; ++j) {
      const std::uint8_t* a = source + j * sourceStride;
      StoreRow<N>(destination + j * destinationStride, _mm_avg_epu8(LoadRow<N>(a), LoadRow<N>(a + 1)));
    }
  } else if constexpr (Mode == 2) {
    __m128i above = LoadRow<N>(source);
    for (int j = 0; j < N; ++j) {
      const __m128i below = LoadRow<N>(source + (j + 1) * sourceStride);
      StoreRow<N>(destination + j * destinationStride, _mm_avg_epu8(above, below));
      above = below;
    }
  } else {
    const __m128i two = _mm_set1_epi16(2);
    PairSums above = RowPairSums<N>(source);
    for (int j = 0; j < N; ++j) {
      const PairSums below = RowPairSums<N>(source + (j + 1) * sourceStride);
      const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.low, below.low), two), 2);
      const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.high, below.high), two), 2);
      StoreRow<N>(destination + j * destinationStride, _mm_packus_epi16(low, high));
      above = below;
    }
  }
}

void CopyRowsSse2(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows) {
  for (int j = 0; j < rows; ++j) {
    const std::uint8_t* from = source + j * stride;
    std::uint8_t* to = destination + j * stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) StoreRow<16>(to + x, LoadRow<16>(from + x));
    if (x < width) StoreRow<8>(to + x, LoadRow<8>(from + x));
  }
}

template void PredictSse2<16, 0>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<16, 1>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<16, 2>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<16, 3>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<8, 0>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<8, 1>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<8, 2>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictSse2<8, 3>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);

}  // namespace h263
