// AVX2 loop-filtered prediction window in one pass. The twelve lines of each
// edge are filtered in one register of sixteen 16-bit lanes (four lanes
// unused); the vertical edge's lines are gathered with byte shuffles and each
// filtered pair is put back into its row register with one shuffle and one
// blend. The horizontal edge's row is a template parameter, so that every row
// stays in a register. The window is written by one 16-byte store per row;
// the whole-pixel block is built from the eight rows and columns it shows,
// two rows per register, and written straight into the prediction. Results
// equal the plain copy and edge filters bit for bit.
//
// Built with -mavx2: everything here is file-local, so that no inline
// function compiled for AVX2 can stand in for another file's copy.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_window.h"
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

// The four lines p1, p0, q0, q1 of a horizontal edge, 16 bytes each, filtered;
// returns [p0 of columns 0..7, q0 of columns 0..7] in the low half and the
// same of columns 8..15 in the high half, clamped to 0..255.
inline __m256i FilterRows(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m256i limit2) {
  EdgeLines e{_mm256_cvtepu8_epi16(p1), _mm256_cvtepu8_epi16(p0), _mm256_cvtepu8_epi16(q0), _mm256_cvtepu8_epi16(q1)};
  FilterLines(e, limit2);
  return _mm256_packus_epi16(e.p0, e.q0);
}

inline int32_t Bytes32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline int64_t Bytes64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Eight bytes of two rows: first's in the low half, second's in the high half.
inline __m128i TwoRows(const uint8_t* first, const uint8_t* second) {
  return _mm_insert_epi64(_mm_cvtsi64_si128(Bytes64(first)), Bytes64(second), 1);
}

// Lines first .. first + 3 strides, four bytes each, as the dwords of one register.
inline __m128i FourLines(const uint8_t* first, std::ptrdiff_t s) {
  __m128i v = _mm_cvtsi32_si128(Bytes32(first));
  v = _mm_insert_epi32(v, Bytes32(first + s), 1);
  v = _mm_insert_epi32(v, Bytes32(first + 2 * s), 2);
  return _mm_insert_epi32(v, Bytes32(first + 3 * s), 3);
}

// The filtered pairs (p0 in the low byte, q0 in the high byte) of the twelve
// lines across the vertical edge before column edge, one 16-bit lane per line.
inline __m256i VerticalEdgePairs(const uint8_t* source, std::ptrdiff_t s, int32_t edge, __m256i limit2) {
  const uint8_t* first = source + edge - 2;
  // Dword k of line group [p1 p0 q0 q1] becomes byte k of each quarter: [p1 x4, p0 x4, q0 x4, q1 x4].
  const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i t = _mm_shuffle_epi8(FourLines(first, s), transpose);          // lines 0..3
  const __m128i u = _mm_shuffle_epi8(FourLines(first + 4 * s, s), transpose);  // lines 4..7
  const __m128i w = _mm_shuffle_epi8(FourLines(first + 8 * s, s), transpose);  // lines 8..11
  const __m128i a = _mm_unpacklo_epi32(t, u);                                  // [p1 of lines 0..7, p0 of lines 0..7]
  const __m128i b = _mm_unpackhi_epi32(t, u);                                  // [q0 of lines 0..7, q1 of lines 0..7]
  // Bytes 0..11 of each: the value of lines 0..11 (12..15 repeat lines 8..11, filtered and unused).
  EdgeLines e{_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, w)),
              _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(a, _mm_shuffle_epi32(w, 0x55))),
              _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(b, _mm_shuffle_epi32(w, 0xAA))),
              _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(b, _mm_shuffle_epi32(w, 0xFF)))};
  FilterLines(e, limit2);
  // Per half [p0 of 8 lines, q0 of 8 lines], clamped, then interleaved into pairs.
  const __m256i packed = _mm256_packus_epi16(e.p0, e.q0);
  return _mm256_unpacklo_epi8(packed, _mm256_srli_si256(packed, 8));
}

// The vertical edge's filtered pairs laid over registers of window bytes:
// byte j of a register takes byte `select` j of the pairs (a shuffle) where
// mask is set.
struct PairMerge {
  __m128i low, high;  // pairs of lines 0..7 and 8..11
  __m128i mask;       // the two columns beside the edge (and any byte to clear)
  __m128i select;     // for the line of byte 0: 0 at p0's column, 1 at q0's; bit 7 set: cleared

  // The pair of line kLine (and in a register of two rows, kLine + 1 in the high half) blended into v.
  template <int kLine>
  __m128i Into(__m128i v) const {
    // The pairs moved down to the line's, so that select needs no offset.
    const __m128i from = _mm_shuffle_epi8(_mm_srli_si128(kLine < 8 ? low : high, 2 * (kLine % 8)), select);
    return _mm_blendv_epi8(v, from, mask);
  }
};

// Bytes of base that are 0 or 1 (the columns beside the edge).
inline __m128i BesideEdge(__m128i base) { return _mm_cmpeq_epi8(_mm_min_epu8(base, _mm_set1_epi8(1)), base); }

// Merge set-up for a window row (byte j: column j; bytes 12..15 are cleared).
inline PairMerge MergeForRows(__m256i pairs, int32_t edgeColumn) {
  const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Bytes 12..15: bit 7 of the shuffle clears them (and stays set as line offsets are added).
  const __m128i beyond = _mm_setr_epi32(0, 0, 0, static_cast<int32_t>(0x80808080u));
  const __m128i base = _mm_sub_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 1)));
  return PairMerge{_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1),
                   _mm_or_si128(BesideEdge(base), beyond), _mm_or_si128(base, beyond)};
}

// Merge set-up for a register of two block rows (byte j: column 2 + j % 8 of
// the row, the next row in the high half).
inline PairMerge MergeForBlockRows(__m256i pairs, int32_t edgeColumn) {
  const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i base = _mm_sub_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 3)));
  const __m128i nextLine = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2);
  return PairMerge{_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1), BesideEdge(base),
                   _mm_add_epi8(base, nextLine)};
}

inline void StoreRow(uint8_t* window, int row, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(window + row * kWindowStride), v);
}

// A window row's merge: the vertical edge's pairs (which clear bytes 12..15),
// or only the clearing.
template <bool kVertical>
struct RowMerge {
  PairMerge m;
  template <int kRow>
  __m128i Row(__m128i row) const {
    if constexpr (kVertical) {
      return m.Into<kRow>(row);
    } else {
      return _mm_and_si128(row, _mm_setr_epi32(-1, -1, -1, 0));
    }
  }
};

// The whole window, the horizontal edge before row kEdgeRow (0: none).
template <int kEdgeRow, bool kVertical>
struct Window {
  static void Run(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn, uint8_t* window) {
    const __m256i limit2 = _mm256_set1_epi16(static_cast<int16_t>(2 * limit));
    PairMerge m{};
    if constexpr (kVertical) m = MergeForRows(VerticalEdgePairs(source, s, edgeColumn, limit2), edgeColumn);
    __m128i held[4];  // rows kEdgeRow - 2 .. kEdgeRow + 1
    PredictionWindowRows<kEdgeRow>(source, s, RowMerge<kVertical>{m}, held, window,
                                   std::make_index_sequence<kWindowSize>{});
    if constexpr (kEdgeRow != 0) {
      // All sixteen columns at once (12..15 are zero in all four rows and stay
      // zero); the permute puts p0 of all 16 columns first.
      const __m256i packed = _mm256_permute4x64_epi64(FilterRows(held[0], held[1], held[2], held[3], limit2), 0xD8);
      StoreRow(window, kEdgeRow - 2, held[0]);
      StoreRow(window, kEdgeRow - 1, _mm256_castsi256_si128(packed));
      StoreRow(window, kEdgeRow, _mm256_extracti128_si256(packed, 1));
      StoreRow(window, kEdgeRow + 1, held[3]);
    }
  }
};

// The window's rows and columns 2..9 into the prediction, the horizontal edge
// before row kEdgeRow (0: none). Rows 2..9 sit two to a register.
template <int kEdgeRow, bool kVertical>
struct Block {
  static void Run(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn, uint8_t* prediction) {
    const __m256i limit2 = _mm256_set1_epi16(static_cast<int16_t>(2 * limit));
    const uint8_t* row2 = source + 2 * s + 2;
    BlockRowPairs<FileTag> rows{};
    for (int k = 0; k < 4; ++k) rows.pairs[k] = TwoRows(row2 + 2 * k * s, row2 + (2 * k + 1) * s);
    if constexpr (kEdgeRow == 3) rows.extra = _mm_cvtsi64_si128(Bytes64(row2 - s));
    if constexpr (kEdgeRow == 9) rows.extra = _mm_cvtsi64_si128(Bytes64(row2 + 8 * s));
    if constexpr (kVertical) {
      const PairMerge m = MergeForBlockRows(VerticalEdgePairs(source, s, edgeColumn, limit2), edgeColumn);
      rows.pairs[0] = m.Into<2>(rows.pairs[0]);
      rows.pairs[1] = m.Into<4>(rows.pairs[1]);
      rows.pairs[2] = m.Into<6>(rows.pairs[2]);
      rows.pairs[3] = m.Into<8>(rows.pairs[3]);
      if constexpr (kEdgeRow == 3) rows.extra = m.Into<1>(rows.extra);
      if constexpr (kEdgeRow == 9) rows.extra = m.Into<10>(rows.extra);
    }
    if constexpr (kEdgeRow != 0) {
      // [row kEdgeRow - 1, row kEdgeRow] of columns 2..9.
      const __m128i packed = _mm256_castsi256_si128(FilterRows(rows.Row<kEdgeRow - 2>(), rows.Row<kEdgeRow - 1>(),
                                                               rows.Row<kEdgeRow>(), rows.Row<kEdgeRow + 1>(), limit2));
      rows.PutEdgeRows<kEdgeRow>(packed);
    }
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(prediction + 16 * k), rows.pairs[k]);
  }
};

constexpr PredictionWindowBuilds kWindowBuilds = PredictionWindowBuildsOf<Window>();
constexpr PredictionWindowBuilds kBlockBuilds = PredictionWindowBuildsOf<Block>();

}  // namespace

void PredictionWindowAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window) {
  kWindowBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](source, sourceStride, kLoopFilterLimit[quantiser & 63],
                                                                 edgeColumn, window);
}

void PredictionWindowBlockAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                               int32_t edgeRow, uint8_t* prediction) {
  kBlockBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](source, sourceStride, kLoopFilterLimit[quantiser & 63],
                                                                edgeColumn, prediction);
}

}  // namespace vp6
