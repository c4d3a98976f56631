// AVX-512 prediction filters over areas sixteen pixels wide: a 16x16 luma area, or two 8x8
// blocks side by side in the register (U and V). Each register of 32 16-bit lanes holds two
// rows of the area, so that the filters do half the arithmetic of the AVX2 versions; the rows
// one below those of a register are one lane-crossing align of two registers away, and four
// rows regroup into each quadrant's (block's) residual layout with one two-source shuffle. The
// arithmetic is the SSE2 version's (see prediction_filter_sse2.cpp for why the four-tap sums
// cannot wrap). Results equal the reference versions bit for bit.
//
// Built with -mavx512f -mavx512bw: everything here is file-local, so that no inline function
// compiled for AVX-512 can stand in for another file's copy.
#include "common/avx512_intrinsics.h"  // first: it includes <immintrin.h>

#include <cstddef>
#include <cstdlib>

#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"

namespace vp6 {

namespace {

struct FourTapWeights {
  __m512i outerBefore;  // -t0
  __m512i inner0;       // t1
  __m512i inner1;       // t2
  __m512i outerAfter;   // -t3
};

FourTapWeights WeightsOf(const int16_t* taps) {
  return {_mm512_set1_epi16(static_cast<int16_t>(-taps[0])), _mm512_set1_epi16(taps[1]), _mm512_set1_epi16(taps[2]),
          _mm512_set1_epi16(static_cast<int16_t>(-taps[3]))};
}

// Four-tap on widened pixels at -1, 0, +1, +2: (inner + 64 - outer) >> 7, clamped to 0..255.
inline __m512i FourTapLanes(__m512i m1, __m512i p0, __m512i p1, __m512i p2, const FourTapWeights& w) {
  const __m512i inner =
      _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(p0, w.inner0), _mm512_mullo_epi16(p1, w.inner1)),
                       _mm512_set1_epi16(64));  // [64, 40864], unsigned
  const __m512i outer =
      _mm512_add_epi16(_mm512_mullo_epi16(m1, w.outerBefore), _mm512_mullo_epi16(p2, w.outerAfter));  // [0, 8160]
  const __m512i value = _mm512_srli_epi16(_mm512_subs_epu16(inner, outer), 7);                        // [0, 319]
  return _mm512_min_epi16(value, _mm512_set1_epi16(255));
}

// Bilinear on widened pixels with weights 128 - w and w (w = 0..112): p0 + (((p1 - p0) w + 64)
// >> 7), the last term the rounding high multiply of p1 - p0 by w * 256 (given as weight).
inline __m512i BilinearWeightLanes(int32_t fraction) {
  return _mm512_set1_epi16(static_cast<int16_t>(BilinearWeight(fraction) * 256));
}
inline __m512i BilinearLanes(__m512i p0, __m512i p1, __m512i weight) {
  return _mm512_add_epi16(p0, _mm512_mulhrs_epi16(_mm512_sub_epi16(p1, p0), weight));
}

// The rows one below those of upper ([row j | row j + 1]): [upper's second row | next's first
// row], next holding rows j + 2 (and j + 3).
inline __m512i RowsBelow(__m512i upper, __m512i next) { return _mm512_alignr_epi64(next, upper, 4); }

// Sixteen bytes of a row as sixteen 16-bit lanes.
inline __m256i Widen(__m128i bytes) { return _mm256_cvtepu8_epi16(bytes); }
// Two such rows, a in the lower half.
inline __m512i Widen(__m128i a, __m128i b) {
  return _mm512_cvtepu8_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1));
}

// The rows of a 16x16 area: sixteen bytes at p.
struct AreaRows {
  std::ptrdiff_t stride;
  static __m128i Row(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // Rows at p and p + stride.
  __m512i Pair(const uint8_t* p) const { return Widen(Row(p), Row(p + stride)); }
  // The row at p in the lower half (the upper one cleared).
  __m512i Single(const uint8_t* p) const { return _mm512_zextsi256_si512(Widen(Row(p))); }
};

// The rows of two 8x8 blocks distance apart: eight bytes at p, then eight at p + distance.
struct BlockPairRows {
  std::ptrdiff_t stride;
  std::ptrdiff_t distance;
  __m128i Row(const uint8_t* p) const {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(first), reinterpret_cast<const __m64*>(p + distance)));
  }
  __m512i Pair(const uint8_t* p) const { return Widen(Row(p), Row(p + stride)); }
  __m512i Single(const uint8_t* p) const { return _mm512_zextsi256_si512(Widen(Row(p))); }
};

// out[k] = filter(rows 2k + n, n = -1..2) for k < kPairs from the pairs of rows pairAt(j)
// ([row j | row j + 1]) and the single last row singleAt(2 kPairs + 1).
template <int kPairs, class PairAt, class SingleAt>
[[gnu::always_inline]] inline void VerticalFourTap(const PairAt& pairAt, const SingleAt& singleAt,
                                                   const FourTapWeights& w, __m512i out[kPairs]) {
  __m512i odd[kPairs + 1];  // [2k - 1 | 2k]
#pragma GCC unroll 16
  for (int k = 0; k <= kPairs; ++k) odd[k] = pairAt(2 * k - 1);
  const __m512i last = singleAt(2 * kPairs + 1);
  __m512i even[kPairs + 1];  // [2k | 2k + 1]
#pragma GCC unroll 16
  for (int k = 0; k <= kPairs; ++k) even[k] = RowsBelow(odd[k], k < kPairs ? odd[k + 1] : last);
#pragma GCC unroll 16
  for (int k = 0; k < kPairs; ++k) out[k] = FourTapLanes(odd[k], even[k], odd[k + 1], even[k + 1], w);
}

// out[k] = filter(rows 2k + n, n = 0..1) for k < kPairs, the last row from singleAt(2 kPairs).
template <int kPairs, class PairAt, class SingleAt>
[[gnu::always_inline]] inline void VerticalBilinear(const PairAt& pairAt, const SingleAt& singleAt, __m512i weight,
                                                    __m512i out[kPairs]) {
  __m512i even[kPairs];  // [2k | 2k + 1]
#pragma GCC unroll 16
  for (int k = 0; k < kPairs; ++k) even[k] = pairAt(2 * k);
  const __m512i last = singleAt(2 * kPairs);
#pragma GCC unroll 16
  for (int k = 0; k < kPairs; ++k) {
    out[k] = BilinearLanes(even[k], RowsBelow(even[k], k + 1 < kPairs ? even[k + 1] : last), weight);
  }
}

// p, as a value the optimiser cannot see through: the branches of the filters below read rows
// at the same addresses, and without it the compiler computes all of them once before the
// branches (some twenty registers of addresses, most of them spilled).
inline const uint8_t* InBranch(const uint8_t* p) {
  __asm__("" : "+r"(p));  // emits nothing
  return p;
}

// The kRows filtered rows of an area sixteen pixels wide whose rows Rows reads, in pairs
// [rows 2k | rows 2k + 1] (16-bit lanes, 0..255), handed four rows at a time to sink.Put(r,
// rows r, r + 1, rows r + 2, r + 3).
template <int kRows, class Rows, class Sink>
[[gnu::always_inline]] inline void FilterArea(const Rows& rows, const uint8_t* source, const uint8_t* neighbour,
                                              int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet,
                                              const Sink& sink) {
  constexpr int kPairs = kRows / 2;
  const std::ptrdiff_t s = rows.stride;
  const uint8_t* lower = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);
  __m512i out[kPairs];

  if (distance == 1) {
    const uint8_t* base = InBranch(lower);
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fx]);
#pragma GCC unroll 16
      for (int k = 0; k < kPairs; ++k) {
        const uint8_t* p = base + 2 * k * s;
        out[k] = FourTapLanes(rows.Pair(p - 1), rows.Pair(p), rows.Pair(p + 1), rows.Pair(p + 2), w);
      }
    } else {
      const __m512i w = BilinearWeightLanes(fx);
#pragma GCC unroll 16
      for (int k = 0; k < kPairs; ++k) {
        const uint8_t* p = base + 2 * k * s;
        out[k] = BilinearLanes(rows.Pair(p), rows.Pair(p + 1), w);
      }
    }
  } else if (distance == s) {
    const uint8_t* base = InBranch(lower);
    const auto pairAt = [&](int j) { return rows.Pair(base + j * s); };
    const auto singleAt = [&](int j) { return rows.Single(base + j * s); };
    if (fourTap) {
      VerticalFourTap<kPairs>(pairAt, singleAt, WeightsOf(kFourTapFilters[filterSet][fy]), out);
    } else {
      VerticalBilinear<kPairs>(pairAt, singleAt, BilinearWeightLanes(fy), out);
    }
  } else {
    // Diagonal: the vertical filter over horizontally filtered rows.
    const uint8_t* corner = InBranch(distance == s - 1 ? lower - 1 : lower);
    if (fourTap) {
      const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
      const auto pairAt = [&](int j) {
        const uint8_t* p = corner + j * s;
        return FourTapLanes(rows.Pair(p - 1), rows.Pair(p), rows.Pair(p + 1), rows.Pair(p + 2), wx);
      };
      const auto singleAt = [&](int j) {
        const uint8_t* p = corner + j * s;
        return FourTapLanes(rows.Single(p - 1), rows.Single(p), rows.Single(p + 1), rows.Single(p + 2), wx);
      };
      VerticalFourTap<kPairs>(pairAt, singleAt, WeightsOf(kFourTapFilters[filterSet][fy]), out);
    } else {
      const __m512i wx = BilinearWeightLanes(fx);
      const auto pairAt = [&](int j) {
        const uint8_t* p = corner + j * s;
        return BilinearLanes(rows.Pair(p), rows.Pair(p + 1), wx);
      };
      const auto singleAt = [&](int j) {
        const uint8_t* p = corner + j * s;
        return BilinearLanes(rows.Single(p), rows.Single(p + 1), wx);
      };
      VerticalBilinear<kPairs>(pairAt, singleAt, BilinearWeightLanes(fy), out);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < kPairs; k += 2) sink.Put(2 * k, out[k], out[k + 1]);
}

// Rows r..r + 3 (r a multiple of 4; 128-bit lanes [row r left half, right half, row r + 1 left,
// right] in upper, rows r + 2, r + 3 so in lower) plus the residual, clamped to bytes: 128-bit
// lane k of the result holds row r + k, its left half's eight bytes first. The left halves'
// residual rows are the 64 bytes at left, the right halves' kResidualBlockSpacing on (saturating
// adds keep the clamp exact).
inline __m512i AddResidual(const int16_t* left, __m512i upper, __m512i lower) {
  const __m512i l = _mm512_adds_epi16(_mm512_shuffle_i64x2(upper, lower, 0x88), _mm512_loadu_si512(left));
  const __m512i r =
      _mm512_adds_epi16(_mm512_shuffle_i64x2(upper, lower, 0xDD), _mm512_loadu_si512(left + kResidualBlockSpacing));
  return _mm512_packus_epi16(l, r);
}

// The rows of a 16x16 area plus the quadrants' residuals into the destination rows.
struct AddStore16 {
  const int16_t* residual;
  uint8_t* destination;
  std::ptrdiff_t stride;

  void Put(int r, __m512i upper, __m512i lower) const {
    const __m512i pixels = AddResidual(residual + (r >= 8 ? 2 * kResidualBlockSpacing : 0) + 8 * (r & 7), upper, lower);
    uint8_t* row = destination + r * stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm512_castsi512_si128(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + stride), _mm512_extracti32x4_epi32(pixels, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * stride), _mm512_extracti32x4_epi32(pixels, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * stride), _mm512_extracti32x4_epi32(pixels, 3));
  }
};

// The rows of two 8x8 blocks distance apart plus their residuals (the second block's
// kResidualBlockSpacing after the first's) into the destination rows.
struct AddStorePair {
  const int16_t* residual;
  uint8_t* destination;
  std::ptrdiff_t stride;
  std::ptrdiff_t distance;

  void StoreRow(uint8_t* row, __m128i pixels) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pixels);
    _mm_storeh_pi(reinterpret_cast<__m64*>(row + distance), _mm_castsi128_ps(pixels));
  }
  void Put(int r, __m512i upper, __m512i lower) const {
    const __m512i pixels = AddResidual(residual + 8 * r, upper, lower);
    uint8_t* row = destination + r * stride;
    StoreRow(row, _mm512_castsi512_si128(pixels));
    StoreRow(row + stride, _mm512_extracti32x4_epi32(pixels, 1));
    StoreRow(row + 2 * stride, _mm512_extracti32x4_epi32(pixels, 2));
    StoreRow(row + 3 * stride, _mm512_extracti32x4_epi32(pixels, 3));
  }
};

// --- 8x8: four rows of eight pixels per register ---------------------------------------------

// Eight bytes at a, then eight at b.
inline __m128i TwoRows(const uint8_t* a, const uint8_t* b) {
  const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
  return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(first), reinterpret_cast<const __m64*>(b)));
}

// The rows of an 8x8 block, four to a register: rows at p, p + stride, .. in 128-bit lane 0, 1, ..
struct BlockRows {
  std::ptrdiff_t stride;
  __m512i Four(const uint8_t* p) const {
    return Widen(TwoRows(p, p + stride), TwoRows(p + 2 * stride, p + 3 * stride));
  }
  __m512i Three(const uint8_t* p) const {
    return Widen(TwoRows(p, p + stride), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * stride)));
  }
  __m512i One(const uint8_t* p) const {
    return _mm512_cvtepu8_epi16(_mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
};

// The rows n (1..3) below those of upper (rows j..j + 3), next holding rows j + 4 on.
template <int N>
inline __m512i RowsBelow4(__m512i upper, __m512i next) {
  return _mm512_alignr_epi64(next, upper, 2 * N);
}

// The two registers of filtered rows (0..3, 4..7) of an 8x8 block whose rows rows reads, handed
// to emit(rows). (A template, so that each routine has lambdas of its own, all inlined.)
template <class Emit>
[[gnu::always_inline]] inline void FilterBlock(const BlockRows& rows, const uint8_t* source, const uint8_t* neighbour,
                                               int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet,
                                               const Emit& emit) {
  __m512i out[2];
  const std::ptrdiff_t s = rows.stride;
  const uint8_t* lower = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);

  // Over rows from fourAt(j) (rows j..j + 3) and threeAt(j), oneAt(j) (the first three, one).
  const auto vertical = [&](const auto& fourAt, const auto& threeAt, const auto& oneAt, int32_t fraction) {
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fraction]);
      const __m512i a = fourAt(-1);
      const __m512i b = fourAt(3);
      const __m512i c = threeAt(7);
      out[0] = FourTapLanes(a, RowsBelow4<1>(a, b), RowsBelow4<2>(a, b), RowsBelow4<3>(a, b), w);
      out[1] = FourTapLanes(b, RowsBelow4<1>(b, c), RowsBelow4<2>(b, c), RowsBelow4<3>(b, c), w);
    } else {
      const __m512i w = BilinearWeightLanes(fraction);
      const __m512i a = fourAt(0);
      const __m512i b = fourAt(4);
      out[0] = BilinearLanes(a, RowsBelow4<1>(a, b), w);
      out[1] = BilinearLanes(b, RowsBelow4<1>(b, oneAt(8)), w);
    }
  };

  if (distance == 1) {
    const uint8_t* base = InBranch(lower);
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fx]);
      for (int k = 0; k < 2; ++k) {
        const uint8_t* p = base + 4 * k * s;
        out[k] = FourTapLanes(rows.Four(p - 1), rows.Four(p), rows.Four(p + 1), rows.Four(p + 2), w);
      }
    } else {
      const __m512i w = BilinearWeightLanes(fx);
      for (int k = 0; k < 2; ++k) {
        const uint8_t* p = base + 4 * k * s;
        out[k] = BilinearLanes(rows.Four(p), rows.Four(p + 1), w);
      }
    }
  } else if (distance == s) {
    const uint8_t* base = InBranch(lower);
    vertical([&](int j) { return rows.Four(base + j * s); }, [&](int j) { return rows.Three(base + j * s); },
             [&](int j) { return rows.One(base + j * s); }, fy);
  } else {
    // Diagonal: the vertical filter over horizontally filtered rows.
    const uint8_t* corner = InBranch(distance == s - 1 ? lower - 1 : lower);
    if (fourTap) {
      const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
      const auto filtered = [&](auto load) {
        return [&, load](int j) {
          const uint8_t* p = corner + j * s;
          return FourTapLanes(load(p - 1), load(p), load(p + 1), load(p + 2), wx);
        };
      };
      vertical(filtered([&](const uint8_t* p) { return rows.Four(p); }),
               filtered([&](const uint8_t* p) { return rows.Three(p); }),
               filtered([&](const uint8_t* p) { return rows.One(p); }), fy);
    } else {
      const __m512i wx = BilinearWeightLanes(fx);
      const auto filtered = [&](auto load) {
        return [&, load](int j) {
          const uint8_t* p = corner + j * s;
          return BilinearLanes(load(p), load(p + 1), wx);
        };
      };
      vertical(filtered([&](const uint8_t* p) { return rows.Four(p); }),
               filtered([&](const uint8_t* p) { return rows.Three(p); }),
               filtered([&](const uint8_t* p) { return rows.One(p); }), fy);
    }
  }
  emit(out);
}

}  // namespace

void PredictionFilterAvx512(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                            int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet) {
  FilterBlock(BlockRows{stride}, source, neighbour, fx, fy, fourTap, filterSet, [prediction](const __m512i rows[2]) {
    // 128-bit lane k of the packed bytes holds row k, then row k + 4: the rows in order are its
    // even quadwords, then its odd ones.
    const __m512i pixels = _mm512_packus_epi16(rows[0], rows[1]);
    _mm512_storeu_si512(prediction, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), pixels));
  });
}

void PredictionFilterAddAvx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  FilterBlock(BlockRows{stride}, source, neighbour, fx, fy, fourTap, filterSet, [=](const __m512i rows[2]) {
    // Rows 0..3, then 4..7, plus the residual's 32 values of each (saturating adds keep the clamp
    // exact): 128-bit lane k of the packed bytes holds row k, then row k + 4.
    const __m512i pixels = _mm512_packus_epi16(_mm512_adds_epi16(rows[0], _mm512_loadu_si512(residual)),
                                               _mm512_adds_epi16(rows[1], _mm512_loadu_si512(residual + 32)));
    const std::ptrdiff_t s = stride;
    const __m128i lanes[4] = {_mm512_castsi512_si128(pixels), _mm512_extracti32x4_epi32(pixels, 1),
                              _mm512_extracti32x4_epi32(pixels, 2), _mm512_extracti32x4_epi32(pixels, 3)};
    for (int k = 0; k < 4; ++k) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + k * s), lanes[k]);
      _mm_storeh_pi(reinterpret_cast<__m64*>(destination + (k + 4) * s), _mm_castsi128_ps(lanes[k]));
    }
  });
}

void PredictionFilterAdd16Avx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination) {
  FilterArea<16>(AreaRows{stride}, source, neighbour, fx, fy, fourTap, filterSet,
                 AddStore16{residual, destination, stride});
}

void PredictionFilterAddPairAvx512(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                   int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                   uint8_t* destination, int32_t distance) {
  FilterArea<8>(BlockPairRows{stride, distance}, source, neighbour, fx, fy, fourTap, filterSet,
                AddStorePair{residual, destination, stride, distance});
}

}  // namespace vp6
