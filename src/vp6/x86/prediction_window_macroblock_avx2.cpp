// AVX2 whole-pixel prediction of the four luma blocks of a macroblock that
// share one vector, from one pass over their overlapping loop-filtered
// windows. A register holds row r of the upper blocks' windows (columns 2..17
// of the macroblock's 20x20 area, both blocks' eight columns) in its low half
// and row r of the lower blocks' windows in its high half, so that the eight
// rows between the two horizontal edges never need loading twice and both
// horizontal edges (eight rows apart) are filtered by the same instructions.
// The two vertical edges (eight columns apart) are gathered from one 16-byte
// load per row at the left edge's p1 column, filtered transposed (48 lines in
// three registers of 16-bit lanes), and merged back into each row register
// with one shuffle and one blend.
//
// Why the result equals four separate block windows: a block's window filters
// only its own two edges, while this pass filters all four. The edges of the
// neighbouring blocks change only window columns (rows) 0..1 or 10..11 of a
// block (the edge before column 3..9, moved eight columns on, changes columns
// 10..17 or, eight columns back, columns -6..1), which its whole-pixel block
// (columns and rows 2..9) never shows; and each edge filter reads only the
// line it corrects, so the columns the block shows see the same values in
// both cases, vertical edge first, then horizontal.
//
// Built with -mavx2: everything here is file-local, so that no inline
// function compiled for AVX2 can stand in for another file's copy.
#include <immintrin.h>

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

// Sixteen bytes at low in the low half, sixteen at high in the high half.
inline __m256i LoadTwo(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Four rows' lines [p1 p0 q0 q1] of the left edge (dword 0 of each of a..d)
// or of the right edge (dword 2), transposed into [p1 x4, p0 x4, q0 x4, q1 x4]
// in each half.
struct FourRowLines {
  __m256i left, right;
};

inline FourRowLines TransposeFourRows(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i transpose =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  const __m256i ab = _mm256_unpacklo_epi32(a, b);  // [a0 b0 a1 b1]
  const __m256i cd = _mm256_unpacklo_epi32(c, d);
  const __m256i ab2 = _mm256_unpackhi_epi32(a, b);  // [a2 b2 a3 b3]
  const __m256i cd2 = _mm256_unpackhi_epi32(c, d);
  return FourRowLines{_mm256_shuffle_epi8(_mm256_unpacklo_epi64(ab, cd), transpose),
                      _mm256_shuffle_epi8(_mm256_unpacklo_epi64(ab2, cd2), transpose)};
}

// Eight lines (x's four, then y's four, as TransposeFourRows lays them out)
// filtered: their pairs [p0 q0] in order, in each half.
inline __m256i FilteredPairs(__m256i x, __m256i y, __m256i limit2) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i p = _mm256_unpacklo_epi32(x, y);  // [p1 of x, p1 of y, p0 of x, p0 of y]
  const __m256i q = _mm256_unpackhi_epi32(x, y);  // [q0 of x, q0 of y, q1 of x, q1 of y]
  EdgeLines e{_mm256_unpacklo_epi8(p, zero), _mm256_unpackhi_epi8(p, zero), _mm256_unpacklo_epi8(q, zero),
              _mm256_unpackhi_epi8(q, zero)};
  FilterLines(e, limit2);
  const __m256i packed = _mm256_packus_epi16(e.p0, e.q0);  // [p0 x8, q0 x8]
  return _mm256_unpacklo_epi8(packed, _mm256_srli_si256(packed, 8));
}

// The filtered pairs of both vertical edges by window row: dword r % 4 of
// rows[r / 4] is [p0, q0 of the left edge, p0, q0 of the right edge] of row r
// (0..11), in each half.
struct EdgePairs {
  __m256i rows[3];
};

inline EdgePairs VerticalEdgePairs(const uint8_t* source, std::ptrdiff_t s, int32_t edgeColumn, __m256i limit2) {
  const uint8_t* first = source + edgeColumn - 2;
  FourRowLines g[3];
  for (int k = 0; k < 3; ++k) {
    const uint8_t* row = first + 4 * k * s;
    g[k] = TransposeFourRows(LoadTwo(row, row + 8 * s), LoadTwo(row + s, row + 9 * s),
                             LoadTwo(row + 2 * s, row + 10 * s), LoadTwo(row + 3 * s, row + 11 * s));
  }
  const __m256i a = FilteredPairs(g[0].left, g[1].left, limit2);    // left edge, rows 0..7
  const __m256i b = FilteredPairs(g[2].left, g[0].right, limit2);   // left 8..11, right 0..3
  const __m256i c = FilteredPairs(g[1].right, g[2].right, limit2);  // right edge, rows 4..11
  return EdgePairs{{_mm256_unpacklo_epi16(a, _mm256_srli_si256(b, 8)),
                    _mm256_unpackhi_epi16(a, _mm256_slli_si256(c, 8)),
                    _mm256_unpacklo_epi16(b, _mm256_srli_si256(c, 8))}};
}

// A row register's byte j is window column j + 2: the left edge's p0 and q0
// sit at columns edgeColumn - 1 and edgeColumn, the right edge's eight
// columns on.
struct PairMerge {
  __m256i mask;    // the four columns beside the two edges
  __m256i select;  // byte of the row's dword for each of them
};

inline PairMerge MergeForRows(int32_t edgeColumn) {
  const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i base = _mm_sub_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 3)));  // 0, 1: left edge
  const __m128i left = _mm_cmpeq_epi8(_mm_min_epu8(base, _mm_set1_epi8(1)), base);               // base 0 or 1
  const __m128i eight = _mm_sub_epi8(base, _mm_set1_epi8(8));
  const __m128i right = _mm_cmpeq_epi8(_mm_min_epu8(eight, _mm_set1_epi8(1)), eight);  // base 8 or 9
  const __m128i select = _mm_sub_epi8(base, _mm_and_si128(right, _mm_set1_epi8(6)));   // 0, 1, 2, 3
  return PairMerge{_mm256_broadcastsi128_si256(_mm_or_si128(left, right)), _mm256_broadcastsi128_si256(select)};
}

// Rows kFirst..kLast of both halves (window rows, columns 2..17), the
// vertical edges merged in when kVertical.
template <int kEdgeRow, bool kVertical>
struct Macroblock {
  static constexpr int kFirst = kEdgeRow == 3 ? 1 : 2;  // the horizontal edge reads rows kEdgeRow - 2 .. + 1
  static constexpr int kLast = kEdgeRow == 9 ? 10 : 9;

  static void Run(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn, uint8_t* prediction) {
    const __m256i limit2 = _mm256_set1_epi16(static_cast<int16_t>(2 * limit));
    __m256i rows[11];
    for (int r = kFirst; r <= kLast; ++r) rows[r] = LoadTwo(source + r * s + 2, source + (r + 8) * s + 2);
    if constexpr (kVertical) {
      const EdgePairs pairs = VerticalEdgePairs(source, s, edgeColumn, limit2);
      const PairMerge m = MergeForRows(edgeColumn);
      for (int r = kFirst; r <= kLast; ++r) {
        const __m256i select = _mm256_add_epi8(m.select, _mm256_set1_epi8(static_cast<char>(4 * (r % 4))));
        rows[r] = _mm256_blendv_epi8(rows[r], _mm256_shuffle_epi8(pairs.rows[r / 4], select), m.mask);
      }
    }
    if constexpr (kEdgeRow != 0) {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i p1 = rows[kEdgeRow - 2];
      const __m256i p0 = rows[kEdgeRow - 1];
      const __m256i q0 = rows[kEdgeRow];
      const __m256i q1 = rows[kEdgeRow + 1];
      EdgeLines low{_mm256_unpacklo_epi8(p1, zero), _mm256_unpacklo_epi8(p0, zero), _mm256_unpacklo_epi8(q0, zero),
                    _mm256_unpacklo_epi8(q1, zero)};
      EdgeLines high{_mm256_unpackhi_epi8(p1, zero), _mm256_unpackhi_epi8(p0, zero), _mm256_unpackhi_epi8(q0, zero),
                     _mm256_unpackhi_epi8(q1, zero)};
      FilterLines(low, limit2);
      FilterLines(high, limit2);
      rows[kEdgeRow - 1] = _mm256_packus_epi16(low.p0, high.p0);
      rows[kEdgeRow] = _mm256_packus_epi16(low.q0, high.q0);
    }
    // Rows 2..9, two per store: the low halves' first eight bytes are block
    // 0, their last eight block 1; the high halves' blocks 2 and 3.
    for (int k = 0; k < 4; ++k) {
      const __m256i left = _mm256_unpacklo_epi64(rows[2 + 2 * k], rows[3 + 2 * k]);
      const __m256i right = _mm256_unpackhi_epi64(rows[2 + 2 * k], rows[3 + 2 * k]);
      _mm_store_si128(reinterpret_cast<__m128i*>(prediction + 16 * k), _mm256_castsi256_si128(left));
      _mm_store_si128(reinterpret_cast<__m128i*>(prediction + 64 + 16 * k), _mm256_castsi256_si128(right));
      _mm_store_si128(reinterpret_cast<__m128i*>(prediction + 128 + 16 * k), _mm256_extracti128_si256(left, 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(prediction + 192 + 16 * k), _mm256_extracti128_si256(right, 1));
    }
  }
};

constexpr PredictionWindowBuilds kMacroblockBuilds = PredictionWindowBuildsOf<Macroblock>();

}  // namespace

void PredictionWindowMacroblockAvx2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                    int32_t edgeRow, uint8_t* prediction) {
  kMacroblockBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](
      source, sourceStride, kLoopFilterLimit[quantiser & 63], edgeColumn, prediction);
}

}  // namespace vp6
