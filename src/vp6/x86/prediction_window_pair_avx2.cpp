// AVX2 loop-filtered prediction windows of two blocks with one vector and one
// stride (the macroblock's two chroma blocks) in one pass: a register holds a
// row of the first block's window in its low half and the same row of the
// second's in its high half, so every instruction serves both windows. The
// vertical edge's lines are taken from the row registers with byte shuffles
// (no further loads), filtered transposed (24 lines in two registers of
// 16-bit lanes) and put back with one shuffle and one blend per row; the
// horizontal edge's row is a template parameter, so that every row stays in
// a register. Results equal the plain copy and edge filters bit for bit.
//
// Built with -mavx2: everything here is file-local, so that no inline
// function compiled for AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include "vp6/block/loop_filter.h"
#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/loop_filter_lines_avx2.h"
#include "vp6/x86/prediction_window_edges.h"

namespace vp6 {

namespace {

using loop_filter_lines::EdgeLines;

// Instantiates the shared templates for this file alone.
struct FileTag {};

inline void FilterLines(EdgeLines& e, __m256i limit2) { loop_filter_lines::FilterLines<FileTag>(e, limit2); }

// Lines p1, p0, q0, q1 given as bytes, in the low eight (kHigh false) or high
// eight bytes of each half, widened to 16-bit lanes.
template <bool kHigh>
inline EdgeLines Widen(__m256i p1, __m256i p0, __m256i q0, __m256i q1) {
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (kHigh) {
    return EdgeLines{_mm256_unpackhi_epi8(p1, zero), _mm256_unpackhi_epi8(p0, zero), _mm256_unpackhi_epi8(q0, zero),
                     _mm256_unpackhi_epi8(q1, zero)};
  } else {
    return EdgeLines{_mm256_unpacklo_epi8(p1, zero), _mm256_unpacklo_epi8(p0, zero), _mm256_unpacklo_epi8(q0, zero),
                     _mm256_unpacklo_epi8(q1, zero)};
  }
}

// The lines of x, then those of y (each [p1 x4, p0 x4, q0 x4, q1 x4] in
// each half) filtered: their pairs [p0 q0] in order.
inline __m256i FilteredPairs(__m256i x, __m256i y, __m256i limit2) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i p = _mm256_unpacklo_epi32(x, y);  // [p1 x8, p0 x8]
  const __m256i q = _mm256_unpackhi_epi32(x, y);  // [q0 x8, q1 x8]
  EdgeLines e{_mm256_unpacklo_epi8(p, zero), _mm256_unpackhi_epi8(p, zero), _mm256_unpacklo_epi8(q, zero),
              _mm256_unpackhi_epi8(q, zero)};
  FilterLines(e, limit2);
  const __m256i packed = _mm256_packus_epi16(e.p0, e.q0);  // [p0 x8, q0 x8]
  return _mm256_unpacklo_epi8(packed, _mm256_srli_si256(packed, 8));
}

// Window rows kFirst..kLast of both blocks (all sixteen loaded bytes of each
// row), the vertical edge before column edgeColumn merged in when kVertical
// (and bytes 12..15 cleared), then the horizontal edge before row kEdgeRow
// (0: none) filtered.
template <int kEdgeRow, bool kVertical, int kFirst, int kLast>
inline void BuildRows(const uint8_t* first, const uint8_t* second, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn,
                      __m256i* rows) {
  const __m256i limit2 = _mm256_set1_epi16(static_cast<int16_t>(2 * limit));
  for (int r = kFirst; r <= kLast; ++r) {
    rows[r] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + r * s))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + r * s)), 1);
  }
  // Bytes 12..15: cleared (bit 7 of a shuffle index clears, and stays set as line offsets are added).
  const __m128i beyond = _mm_setr_epi32(0, 0, 0, static_cast<int32_t>(0x80808080u));
  if constexpr (kVertical) {
    const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Byte j of row i's shuffle: column edgeColumn - 2 + j / 4 where j % 4 == i (line i of
    // [p1 x4, p0 x4, q0 x4, q1 x4]), cleared elsewhere.
    const __m128i lineColumn = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i lineOf = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const __m128i from = _mm_add_epi8(lineColumn, _mm_set1_epi8(static_cast<char>(edgeColumn - 2)));
    __m256i gather[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i own = _mm_cmpeq_epi8(lineOf, _mm_set1_epi8(static_cast<char>(i)));
      gather[i] = _mm256_broadcastsi128_si256(_mm_or_si128(from, _mm_andnot_si128(own, _mm_set1_epi8(-128))));
    }
    __m256i group[3];
    for (int g = 0; g < 3; ++g) {
      group[g] = _mm256_setzero_si256();
      for (int i = 0; i < 4; ++i) {
        const int r = 4 * g + i;
        if (r >= kFirst && r <= kLast) group[g] = _mm256_or_si256(group[g], _mm256_shuffle_epi8(rows[r], gather[i]));
      }
    }
    // Lines 0..7, then 8..11 twice.
    const __m256i low = FilteredPairs(group[0], group[1], limit2);
    const __m256i high = FilteredPairs(group[2], group[2], limit2);
    // Byte j of a row: 0 at p0's column, 1 at q0's (the two columns beside the edge), cleared from 12 on.
    const __m128i base = _mm_sub_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 1)));
    const __m128i beside = _mm_cmpeq_epi8(_mm_min_epu8(base, _mm_set1_epi8(1)), base);
    const __m256i mask = _mm256_broadcastsi128_si256(_mm_or_si128(beside, beyond));
    const __m256i select = _mm256_broadcastsi128_si256(_mm_or_si128(base, beyond));
    for (int r = kFirst; r <= kLast; ++r) {
      const __m256i line = _mm256_add_epi8(select, _mm256_set1_epi8(static_cast<char>(2 * (r % 8))));
      rows[r] = _mm256_blendv_epi8(rows[r], _mm256_shuffle_epi8(r < 8 ? low : high, line), mask);
    }
  } else {
    const __m256i keep = _mm256_broadcastsi128_si256(_mm_setr_epi32(-1, -1, -1, 0));
    for (int r = kFirst; r <= kLast; ++r) rows[r] = _mm256_and_si256(rows[r], keep);
  }
  if constexpr (kEdgeRow != 0) {
    EdgeLines low = Widen<false>(rows[kEdgeRow - 2], rows[kEdgeRow - 1], rows[kEdgeRow], rows[kEdgeRow + 1]);
    EdgeLines high = Widen<true>(rows[kEdgeRow - 2], rows[kEdgeRow - 1], rows[kEdgeRow], rows[kEdgeRow + 1]);
    FilterLines(low, limit2);
    FilterLines(high, limit2);
    rows[kEdgeRow - 1] = _mm256_packus_epi16(low.p0, high.p0);
    rows[kEdgeRow] = _mm256_packus_epi16(low.q0, high.q0);
  }
}

// The two windows: the first at window, the second 12 rows on.
template <int kEdgeRow, bool kVertical>
struct WindowPair {
  static void Run(const uint8_t* first, const uint8_t* second, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn,
                  uint8_t* window) {
    __m256i rows[kWindowSize];
    BuildRows<kEdgeRow, kVertical, 0, kWindowSize - 1>(first, second, s, limit, edgeColumn, rows);
    for (int r = 0; r < kWindowSize; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window + r * kWindowStride), _mm256_castsi256_si128(rows[r]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window + (kWindowSize + r) * kWindowStride),
                       _mm256_extracti128_si256(rows[r], 1));
    }
  }
};

// The two whole-pixel blocks (window rows and columns 2..9): the first at
// prediction, the second 64 bytes on. Only the rows they show and the rows
// the horizontal edge reads are built.
template <int kEdgeRow, bool kVertical>
struct BlockPair {
  static void Run(const uint8_t* first, const uint8_t* second, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn,
                  uint8_t* prediction) {
    __m256i rows[kWindowSize];
    BuildRows<kEdgeRow, kVertical, kEdgeRow == 3 ? 1 : 2, kEdgeRow == 9 ? 10 : 9>(first, second, s, limit, edgeColumn,
                                                                                  rows);
    for (int k = 0; k < 4; ++k) {
      const __m256i two =
          _mm256_unpacklo_epi64(_mm256_srli_si256(rows[2 + 2 * k], 2), _mm256_srli_si256(rows[3 + 2 * k], 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(prediction + 16 * k), _mm256_castsi256_si128(two));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(prediction + 64 + 16 * k), _mm256_extracti128_si256(two, 1));
    }
  }
};

constexpr PredictionWindowPairBuilds kWindowPairBuilds =
    PredictionWindowBuildsOf<WindowPair, PredictionWindowPairBuildFn>();
constexpr PredictionWindowPairBuilds kBlockPairBuilds =
    PredictionWindowBuildsOf<BlockPair, PredictionWindowPairBuildFn>();

}  // namespace

void PredictionWindowPairAvx2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                              int32_t edgeColumn, int32_t edgeRow, uint8_t* window) {
  kWindowPairBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](
      first, second, sourceStride, kLoopFilterLimit[quantiser & 63], edgeColumn, window);
}

void PredictionWindowBlockPairAvx2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                   int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction) {
  kBlockPairBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](
      first, second, sourceStride, kLoopFilterLimit[quantiser & 63], edgeColumn, prediction);
}

}  // namespace vp6
