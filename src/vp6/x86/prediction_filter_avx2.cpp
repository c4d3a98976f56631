// AVX2 prediction filters: two rows of eight output pixels per step, one row in each 128-bit
// half of a register of 16-bit lanes, with the SSE2 version's arithmetic (see
// prediction_filter_sse2.cpp for why the four-tap sums cannot wrap). Results equal the
// reference versions bit for bit.
//
// Built with -mavx2: everything here is file-local, so that no inline function compiled for
// AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/residual_add_avx2.h"

namespace vp6 {

namespace {

struct FileTag {};

struct FourTapWeights {
  __m256i outerBefore;  // -t0
  __m256i inner0;       // t1
  __m256i inner1;       // t2
  __m256i outerAfter;   // -t3
};

FourTapWeights WeightsOf(const int16_t* taps) {
  return {_mm256_set1_epi16(static_cast<int16_t>(-taps[0])), _mm256_set1_epi16(taps[1]), _mm256_set1_epi16(taps[2]),
          _mm256_set1_epi16(static_cast<int16_t>(-taps[3]))};
}

// Four-tap on widened pixels at -1, 0, +1, +2: (inner + 64 - outer) >> 7, clamped to 0..255.
inline __m256i FourTapLanes(__m256i m1, __m256i p0, __m256i p1, __m256i p2, const FourTapWeights& w) {
  const __m256i inner =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p0, w.inner0), _mm256_mullo_epi16(p1, w.inner1)),
                       _mm256_set1_epi16(64));  // [64, 40864], unsigned
  const __m256i outer =
      _mm256_add_epi16(_mm256_mullo_epi16(m1, w.outerBefore), _mm256_mullo_epi16(p2, w.outerAfter));  // [0, 8160]
  const __m256i value = _mm256_srli_epi16(_mm256_subs_epu16(inner, outer), 7);                        // [0, 319]
  return _mm256_min_epi16(value, _mm256_set1_epi16(255));
}

// Bilinear on widened pixels with weights 128 - w and w (w = 0..112): (p0 (128 - w) + p1 w + 64)
// >> 7, which is p0 + (((p1 - p0) w + 64) >> 7), the last term the rounding high multiply of
// p1 - p0 by w * 256 (given as weight).
inline __m256i BilinearWeightLanes(int32_t fraction) {
  return _mm256_set1_epi16(static_cast<int16_t>(BilinearWeight(fraction) * 256));
}
inline __m256i BilinearLanes(__m256i p0, __m256i p1, __m256i weight) {
  return _mm256_add_epi16(p0, _mm256_mulhrs_epi16(_mm256_sub_epi16(p1, p0), weight));
}

// Sixteen residual values at p (two rows of a block).
inline __m256i LoadResidual(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The high eight bytes of v at p (any alignment).
inline void StoreHigh8(uint8_t* p, __m128i v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v)); }

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Eight bytes at a and at b, widened: a in the low half, b in the high half.
inline __m256i Rows(const uint8_t* a, const uint8_t* b) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(a), Load8(b)));
}

// The low half of hi after the high half of lo: [lo's second row | hi's first row].
inline __m256i Between(__m256i lo, __m256i hi) { return _mm256_permute2x128_si256(lo, hi, 0x21); }

// The four results [rows 2k | rows 2k + 1] into the contiguous prediction, 32 bytes per store
// (the prediction-add that follows loads 16 bytes at a time, each within one store).
inline void StoreRows(uint8_t* prediction, const __m256i rows[4]) {
  for (int k = 0; k < 4; k += 2) {
    // packus per half: [row 2k, row 2k + 2 | row 2k + 1, row 2k + 3]; the permute restores row order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rows[k], rows[k + 1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prediction + 16 * k), packed);
  }
}

// Horizontal four-tap of rows a and b (eight pixels each, reading -1 .. +9).
inline __m256i FourTapRows(const uint8_t* a, const uint8_t* b, const FourTapWeights& w) {
  return FourTapLanes(Rows(a - 1, b - 1), Rows(a, b), Rows(a + 1, b + 1), Rows(a + 2, b + 2), w);
}

// The four filtered pairs of rows [rows 2k | rows 2k + 1] (16-bit lanes, 0..255) of the 8x8
// prediction, handed to emit(rows).
template <class Emit>
[[gnu::always_inline]] inline void FilterRows(const uint8_t* source, const uint8_t* neighbour, int32_t stride,
                                              int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet,
                                              const Emit& emit) {
  __m256i rows[4];
  const uint8_t* base = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);
  const std::ptrdiff_t s = stride;

  if (distance == 1 || distance == stride) {
    const std::ptrdiff_t step = distance == 1 ? 1 : s;
    const int32_t fraction = distance == 1 ? fx : fy;
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fraction]);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* a = base + 2 * k * s;
        const uint8_t* b = a + s;
        rows[k] = FourTapLanes(Rows(a - step, b - step), Rows(a, b), Rows(a + step, b + step),
                               Rows(a + 2 * step, b + 2 * step), w);
      }
    } else {
      const __m256i w = BilinearWeightLanes(fraction);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* a = base + 2 * k * s;
        rows[k] = BilinearLanes(Rows(a, a + s), Rows(a + step, a + s + step), w);
      }
    }
    emit(rows);
    return;
  }

  const uint8_t* corner = distance == stride - 1 ? base - 1 : base;
  if (!fourTap) {
    const __m256i wx = BilinearWeightLanes(fx);
    const __m256i wy = BilinearWeightLanes(fy);
    // Horizontal pass of rows 0..8 in pairs [0|1], [2|3], .., [8|8].
    __m256i h[5];
    for (int j = 0; j < 5; ++j) {
      const uint8_t* a = corner + 2 * j * s;
      const uint8_t* b = j < 4 ? a + s : a;
      h[j] = BilinearLanes(Rows(a, b), Rows(a + 1, b + 1), wx);
    }
    for (int k = 0; k < 4; ++k) rows[k] = BilinearLanes(h[k], Between(h[k], h[k + 1]), wy);
    emit(rows);
    return;
  }
  const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
  const FourTapWeights wy = WeightsOf(kFourTapFilters[filterSet][fy]);
  // Horizontal pass of rows -1..9 in pairs [-1|0], [1|2], .., [7|8], [9|9].
  __m256i h[6];
  for (int j = 0; j < 6; ++j) {
    const uint8_t* a = corner + (2 * j - 1) * s;
    h[j] = FourTapRows(a, j < 5 ? a + s : a, wx);
  }
  // Output rows 2k, 2k + 1 take filtered rows 2k - 1 .. 2k + 2 and 2k .. 2k + 3.
  for (int k = 0; k < 4; ++k) {
    rows[k] = FourTapLanes(h[k], Between(h[k], h[k + 1]), h[k + 1], Between(h[k + 1], h[k + 2]), wy);
  }
  emit(rows);
}

// The four pairs of rows plus the residual (its rows 2k, 2k + 1 are the 32 bytes at 16k, the
// same layout; saturating adds keep the clamp exact), clamped to bytes, into destination.
inline void AddStoreRows(const __m256i rows[4], const int16_t* residual, uint8_t* destination, std::ptrdiff_t stride) {
  for (int k = 0; k < 4; k += 2) {
    const __m256i a =
        _mm256_adds_epi16(rows[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual + 16 * k)));
    const __m256i b =
        _mm256_adds_epi16(rows[k + 1], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual + 16 * k + 16)));
    // packus per half: [row 2k, row 2k + 2 | row 2k + 1, row 2k + 3].
    const __m256i pixels = _mm256_packus_epi16(a, b);
    const __m128i even = _mm256_castsi256_si128(pixels);
    const __m128i odd = _mm256_extracti128_si256(pixels, 1);
    uint8_t* row = destination + 2 * k * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), even);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), odd);
    StoreHigh8(row + 2 * stride, even);
    StoreHigh8(row + 3 * stride, odd);
  }
}

// --- 16x16: one row of sixteen pixels per register ---------------------------------------------

// Sixteen bytes at p, widened.
struct Row16 {
  __m256i operator()(const uint8_t* p) const {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
};

// Eight bytes at p and eight at p + distance, widened: a row of two blocks side by side.
struct RowPair {
  std::ptrdiff_t distance;
  __m256i operator()(const uint8_t* p) const { return Rows(p, p + distance); }
};

// Rows r and r + 1 (r even) of the 16x16 area plus their residual rows, clamped, into the
// destination rows.
struct AddStore16 {
  const int16_t* residual;
  uint8_t* destination;
  std::ptrdiff_t stride;

  void Put(int r, __m256i first, __m256i second) const {
    residual_add::AddStoreRows16<FileTag>(residual, r, first, second, destination, stride);
  }
};

// Rows r and r + 1 (r even) of two 8x8 blocks distance apart plus their residuals (the second
// block's kResidualBlockSpacing after the first's), clamped, into the destination rows.
struct AddStorePair {
  const int16_t* residual;
  uint8_t* destination;
  std::ptrdiff_t stride;
  std::ptrdiff_t distance;

  void Put(int r, __m256i first, __m256i second) const {
    // Rows r, r + 1 of the first block, then of the second: the 32 bytes at row r of each
    // block's residual.
    const __m256i a = _mm256_adds_epi16(_mm256_permute2x128_si256(first, second, 0x20), LoadResidual(residual + 8 * r));
    const __m256i b = _mm256_adds_epi16(_mm256_permute2x128_si256(first, second, 0x31),
                                        LoadResidual(residual + 8 * r + kResidualBlockSpacing));
    // packus per half gives [row r of the first block, of the second | row r + 1 of both].
    const __m256i packed = _mm256_packus_epi16(a, b);
    const __m128i upper = _mm256_castsi256_si128(packed);
    const __m128i lower = _mm256_extracti128_si256(packed, 1);
    uint8_t* row = destination + r * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), upper);
    StoreHigh8(row + distance, upper);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), lower);
    StoreHigh8(row + distance + stride, lower);
  }
};

// step(r) for r = 0, 2, .., kRows - 2. The sixteen-row loops are unrolled early, so that the
// 16x16 sink finds its residual rows (two quadrants) at constant offsets and the rolling
// windows need no moves; the eight-row ones are left to the compiler, which unrolls them
// later (unrolled early, their address computations are hoisted above the branches and
// spilled).
template <int kRows, class Step>
[[gnu::always_inline]] inline void ForRowPairs(const Step& step) {
  if constexpr (kRows == 16) {
#pragma GCC unroll 8
    for (int r = 0; r < kRows; r += 2) step(r);
  } else {
    for (int r = 0; r < kRows; r += 2) step(r);
  }
}

// The kRows filtered rows of an area sixteen pixels wide whose rows load(p) reads (widened),
// two at a time into sink.Put(r, row r, row r + 1).
template <int kRows, class Loader, class Sink>
[[gnu::always_inline]] inline void FilterArea(const Loader& load, const uint8_t* source, const uint8_t* neighbour,
                                              std::ptrdiff_t s, int32_t fx, int32_t fy, int32_t fourTap,
                                              int32_t filterSet, const Sink& sink) {
  const auto fourTapRow = [&load](const uint8_t* p, const FourTapWeights& w) {
    return FourTapLanes(load(p - 1), load(p), load(p + 1), load(p + 2), w);
  };
  const uint8_t* base = source < neighbour ? source : neighbour;
  const std::ptrdiff_t distance = std::abs(neighbour - source);

  if (distance == 1) {
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fx]);
      ForRowPairs<kRows>([&](int r) {
        const uint8_t* p = base + r * s;
        sink.Put(r, fourTapRow(p, w), fourTapRow(p + s, w));
      });
    } else {
      const __m256i w = BilinearWeightLanes(fx);
      ForRowPairs<kRows>([&](int r) {
        const uint8_t* p = base + r * s;
        sink.Put(r, BilinearLanes(load(p), load(p + 1), w), BilinearLanes(load(p + s), load(p + s + 1), w));
      });
    }
    return;
  }
  if (distance == s) {
    if (fourTap) {
      const FourTapWeights w = WeightsOf(kFourTapFilters[filterSet][fy]);
      __m256i m1 = load(base - s);
      __m256i p0 = load(base);
      __m256i p1 = load(base + s);
      ForRowPairs<kRows>([&](int r) {
        const __m256i p2 = load(base + (r + 2) * s);
        const __m256i p3 = load(base + (r + 3) * s);
        sink.Put(r, FourTapLanes(m1, p0, p1, p2, w), FourTapLanes(p0, p1, p2, p3, w));
        m1 = p1;
        p0 = p2;
        p1 = p3;
      });
    } else {
      const __m256i w = BilinearWeightLanes(fy);
      __m256i above = load(base);
      ForRowPairs<kRows>([&](int r) {
        const __m256i middle = load(base + (r + 1) * s);
        const __m256i below = load(base + (r + 2) * s);
        sink.Put(r, BilinearLanes(above, middle, w), BilinearLanes(middle, below, w));
        above = below;
      });
    }
    return;
  }

  const uint8_t* corner = distance == s - 1 ? base - 1 : base;
  if (!fourTap) {
    const __m256i wx = BilinearWeightLanes(fx);
    const __m256i wy = BilinearWeightLanes(fy);
    const auto horizontal = [&](const uint8_t* p) { return BilinearLanes(load(p), load(p + 1), wx); };
    __m256i above = horizontal(corner);
    ForRowPairs<kRows>([&](int r) {
      const __m256i middle = horizontal(corner + (r + 1) * s);
      const __m256i below = horizontal(corner + (r + 2) * s);
      sink.Put(r, BilinearLanes(above, middle, wy), BilinearLanes(middle, below, wy));
      above = below;
    });
    return;
  }
  const FourTapWeights wx = WeightsOf(kFourTapFilters[filterSet][fx]);
  const FourTapWeights wy = WeightsOf(kFourTapFilters[filterSet][fy]);
  // Rolling window of horizontally filtered rows (rows -1..1 of the corner first).
  __m256i m1 = fourTapRow(corner - s, wx);
  __m256i p0 = fourTapRow(corner, wx);
  __m256i p1 = fourTapRow(corner + s, wx);
  ForRowPairs<kRows>([&](int r) {
    const __m256i p2 = fourTapRow(corner + (r + 2) * s, wx);
    const __m256i p3 = fourTapRow(corner + (r + 3) * s, wx);
    sink.Put(r, FourTapLanes(m1, p0, p1, p2, wy), FourTapLanes(p0, p1, p2, p3, wy));
    m1 = p1;
    p0 = p2;
    p1 = p3;
  });
}

}  // namespace

void PredictionFilterAvx2(const uint8_t* source, const uint8_t* neighbour, uint8_t* prediction, int32_t stride,
                          int32_t fx, int32_t fy, int32_t fourTap, int32_t filterSet) {
  FilterRows(source, neighbour, stride, fx, fy, fourTap, filterSet,
             [prediction](const __m256i rows[4]) { StoreRows(prediction, rows); });
}

void PredictionFilterAddAvx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                             int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  FilterRows(source, neighbour, stride, fx, fy, fourTap, filterSet,
             [=](const __m256i rows[4]) { AddStoreRows(rows, residual, destination, stride); });
}

void PredictionFilterAdd16Avx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx, int32_t fy,
                               int32_t fourTap, int32_t filterSet, const int16_t* residual, uint8_t* destination) {
  FilterArea<16>(Row16{}, source, neighbour, stride, fx, fy, fourTap, filterSet,
                 AddStore16{residual, destination, stride});
}

void PredictionFilterAddPairAvx2(const uint8_t* source, const uint8_t* neighbour, int32_t stride, int32_t fx,
                                 int32_t fy, int32_t fourTap, int32_t filterSet, const int16_t* residual,
                                 uint8_t* destination, int32_t distance) {
  FilterArea<8>(RowPair{distance}, source, neighbour, stride, fx, fy, fourTap, filterSet,
                AddStorePair{residual, destination, stride, distance});
}

}  // namespace vp6
