// SSE2 loop-filtered prediction window in one pass: the vertical edge's twelve
// lines are filtered transposed (16-bit lanes, eight lines in one register,
// four in another) and merged into each row as it is loaded, the horizontal
// edge (its row a template parameter, so that every row stays in a register)
// is filtered on whole rows, and every window row is written by one 16-byte
// store, so that each later load from the window is served by a single store.
// The whole-pixel block is built from the eight rows and columns it shows, two
// rows per register, and written straight into the prediction. Results equal
// the plain copy and edge filters bit for bit.
#include <cstring>
#include <utility>

#include "vp6/block/loop_filter.h"
#include "vp6/block/prediction_window.h"
#include "vp6/tables/filter_tables.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/prediction_window_edges.h"
#include "vp6/x86/sse2_util.h"

namespace vp6 {

namespace {

struct EdgeLines {
  __m128i p1, p0, q0, q1;  // 16-bit lanes, one line each
};

// The correction of each lane: v = (3 (q0 - p0) + p1 - q1 + 4) >> 3, bent back
// to zero between limit and 2 * limit; then p0 + f and q0 - f (not yet clamped).
inline void FilterLines(EdgeLines& e, __m128i limit2) {
  const __m128i d = _mm_sub_epi16(e.q0, e.p0);  // [-255, 255]
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d, d), d), _mm_sub_epi16(e.p1, e.q1));
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);  // (sum + 4) >> 3: [-128, 128]
  const __m128i sign = _mm_srai_epi16(v, 15);                                  // -1 where v < 0
  const __m128i magnitude = _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
  // g = |v| up to the limit, 2 limit - |v| above it, 0 from 2 limit on: max(0, min(|v|, 2L - |v|)).
  const __m128i g = _mm_max_epi16(_mm_min_epi16(magnitude, _mm_sub_epi16(limit2, magnitude)), _mm_setzero_si128());
  const __m128i f = _mm_sub_epi16(_mm_xor_si128(g, sign), sign);  // sign(v) * g: [-L, L]
  e.p0 = _mm_add_epi16(e.p0, f);
  e.q0 = _mm_sub_epi16(e.q0, f);
}

inline __m128i Widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
inline __m128i WidenHigh(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

// The four lines p1, p0, q0, q1 of a horizontal edge, eight bytes each (the
// low halves), filtered: [p0, q0] of the eight columns, clamped to 0..255.
inline __m128i FilterRows8(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i limit2) {
  EdgeLines e{Widen(p1), Widen(p0), Widen(q0), Widen(q1)};
  FilterLines(e, limit2);
  return _mm_packus_epi16(e.p0, e.q0);
}

// Four lines of four bytes (p1 p0 q0 q1 each) into byte lanes
// [p1 x4, p0 x4, q0 x4, q1 x4].
inline __m128i TransposeFourLines(const uint8_t* first, std::ptrdiff_t stride) {
  int32_t line[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&line[i], first + i * stride, 4);
  const __m128i x = _mm_setr_epi32(line[0], line[1], line[2], line[3]);  // [a0 a1 a2 a3 b0 .. d3]
  const __m128i s = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));          // [a0 c0 a1 c1 a2 c2 a3 c3 b0 d0 ..]
  return _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8));                     // [a0 b0 c0 d0 a1 b1 c1 d1 ..]
}

// The filtered byte pairs (p0, q0) of the twelve lines across the vertical
// edge before column edge of the rows at source, one 16-bit lane per line:
// lines 0..7 in low, 8..11 in lanes 0..3 of high. p0 sits in the low byte
// when its column (edge - 1 - offset in the registers the pairs go into) is
// even, else in the high byte.
struct EdgePairs {
  __m128i low, high;
};
inline EdgePairs VerticalEdgePairs(const uint8_t* source, std::ptrdiff_t s, int32_t edge, int32_t offset,
                                   __m128i limit2) {
  const uint8_t* first = source + edge - 2;
  const __m128i t = TransposeFourLines(first, s);          // lines 0..3
  const __m128i u = TransposeFourLines(first + 4 * s, s);  // lines 4..7
  const __m128i w = TransposeFourLines(first + 8 * s, s);  // lines 8..11
  const __m128i tuLow = _mm_unpacklo_epi32(t, u);          // [p1 of lines 0..7, p0 of lines 0..7]
  const __m128i tuHigh = _mm_unpackhi_epi32(t, u);         // [q0 of lines 0..7, q1 of lines 0..7]
  EdgeLines a{Widen(tuLow), WidenHigh(tuLow), Widen(tuHigh), WidenHigh(tuHigh)};
  const __m128i wLow = Widen(w);       // [p1, p0] of lines 8..11
  const __m128i wHigh = WidenHigh(w);  // [q0, q1] of lines 8..11
  EdgeLines b{wLow, _mm_srli_si128(wLow, 8), wHigh, _mm_srli_si128(wHigh, 8)};
  FilterLines(a, limit2);
  FilterLines(b, limit2);
  // Per line the clamped byte pair, p0 first, or q0 first for an odd column.
  const bool swap = ((edge - 1 - offset) & 1) != 0;
  const __m128i first8 = swap ? a.q0 : a.p0, second8 = swap ? a.p0 : a.q0;
  const __m128i first4 = swap ? b.q0 : b.p0, second4 = swap ? b.p0 : b.q0;
  return {_mm_unpacklo_epi8(_mm_packus_epi16(first8, first8), _mm_packus_epi16(second8, second8)),
          _mm_unpacklo_epi8(_mm_packus_epi16(first4, first4), _mm_packus_epi16(second4, second4))};
}

// 16-bit lane I of v in every lane.
template <int I>
inline __m128i Broadcast16(__m128i v) {
  if constexpr (I < 4) {
    const __m128i t = _mm_shufflelo_epi16(v, I * 0x55);
    return _mm_unpacklo_epi64(t, t);
  } else {
    const __m128i t = _mm_shufflehi_epi16(v, (I - 4) * 0x55);
    return _mm_unpackhi_epi64(t, t);
  }
}

// Lane I of v in the low four lanes, lane I + 1 in the high four (I even).
template <int I>
inline __m128i BroadcastTwo16(__m128i v) {
  const __m128i d = _mm_shuffle_epi32(v, (I / 2) * 0x55);  // [lane I, lane I + 1] in every dword
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, 0x00), 0x55);
}

// The pairs laid over registers: byte j takes the pair's byte where mask is
// set, keeps its own where keep is set, and is cleared elsewhere.
struct PairMerge {
  EdgePairs pairs;
  __m128i mask, keep;
  __m128i Into(__m128i v, __m128i broadcast) const {
    return _mm_or_si128(_mm_and_si128(keep, v), _mm_and_si128(mask, broadcast));
  }
};

// The columns edgeColumn - 1 - offset and edgeColumn - offset of columns.
inline __m128i BesideEdge(__m128i columns, int32_t edgeColumn, int32_t offset) {
  return _mm_or_si128(_mm_cmpeq_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - 1 - offset))),
                      _mm_cmpeq_epi8(columns, _mm_set1_epi8(static_cast<char>(edgeColumn - offset))));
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
      return m.Into(row, Broadcast16<kRow % 8>(kRow < 8 ? m.pairs.low : m.pairs.high));
    } else {
      return _mm_and_si128(row, m.keep);
    }
  }
};

// The whole window, the horizontal edge before row kEdgeRow (0: none).
template <int kEdgeRow, bool kVertical>
struct Window {
  static void Run(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn, uint8_t* window) {
    const __m128i limit2 = _mm_set1_epi16(static_cast<int16_t>(2 * limit));
    const __m128i bytes12 = _mm_setr_epi32(-1, -1, -1, 0);
    PairMerge m{{}, _mm_setzero_si128(), bytes12};
    if constexpr (kVertical) {
      const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      m.pairs = VerticalEdgePairs(source, s, edgeColumn, 0, limit2);
      m.mask = BesideEdge(columns, edgeColumn, 0);
      m.keep = _mm_andnot_si128(m.mask, bytes12);
    }
    __m128i held[4];  // rows kEdgeRow - 2 .. kEdgeRow + 1
    PredictionWindowRows<kEdgeRow>(source, s, RowMerge<kVertical>{m}, held, window,
                                   std::make_index_sequence<kWindowSize>{});
    if constexpr (kEdgeRow != 0) {
      // Columns 0..7, then 8..15 (zero in all four rows, so they stay zero).
      const __m128i low = FilterRows8(held[0], held[1], held[2], held[3], limit2);
      const __m128i high =
          FilterRows8(_mm_unpackhi_epi64(held[0], held[0]), _mm_unpackhi_epi64(held[1], held[1]),
                      _mm_unpackhi_epi64(held[2], held[2]), _mm_unpackhi_epi64(held[3], held[3]), limit2);
      StoreRow(window, kEdgeRow - 2, held[0]);
      StoreRow(window, kEdgeRow - 1, _mm_unpacklo_epi64(low, high));
      StoreRow(window, kEdgeRow, _mm_unpackhi_epi64(low, high));
      StoreRow(window, kEdgeRow + 1, held[3]);
    }
  }
};

// Instantiates the shared templates for this file alone.
struct FileTag {};

// The window's rows and columns 2..9 into the prediction, the horizontal edge
// before row kEdgeRow (0: none). Rows 2..9 sit two to a register.
template <int kEdgeRow, bool kVertical>
struct Block {
  static void Run(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn, uint8_t* prediction) {
    const __m128i limit2 = _mm_set1_epi16(static_cast<int16_t>(2 * limit));
    const uint8_t* row2 = source + 2 * s + 2;
    BlockRowPairs<FileTag> rows{};
    for (int k = 0; k < 4; ++k) {
      rows.pairs[k] = _mm_unpacklo_epi64(sse2::Load8Bytes(row2 + 2 * k * s), sse2::Load8Bytes(row2 + (2 * k + 1) * s));
    }
    if constexpr (kEdgeRow == 3) rows.extra = sse2::Load8Bytes(row2 - s);
    if constexpr (kEdgeRow == 9) rows.extra = sse2::Load8Bytes(row2 + 8 * s);
    if constexpr (kVertical) {
      const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
      const __m128i mask = BesideEdge(columns, edgeColumn, 2);
      const PairMerge m{VerticalEdgePairs(source, s, edgeColumn, 2, limit2), mask,
                        _mm_xor_si128(mask, _mm_set1_epi8(-1))};
      rows.pairs[0] = m.Into(rows.pairs[0], BroadcastTwo16<2>(m.pairs.low));
      rows.pairs[1] = m.Into(rows.pairs[1], BroadcastTwo16<4>(m.pairs.low));
      rows.pairs[2] = m.Into(rows.pairs[2], BroadcastTwo16<6>(m.pairs.low));
      rows.pairs[3] = m.Into(rows.pairs[3], BroadcastTwo16<0>(m.pairs.high));
      if constexpr (kEdgeRow == 3) rows.extra = m.Into(rows.extra, Broadcast16<1>(m.pairs.low));
      if constexpr (kEdgeRow == 9) rows.extra = m.Into(rows.extra, Broadcast16<2>(m.pairs.high));
    }
    if constexpr (kEdgeRow != 0) {
      // [row kEdgeRow - 1, row kEdgeRow] of columns 2..9.
      const __m128i packed = FilterRows8(rows.Row<kEdgeRow - 2>(), rows.Row<kEdgeRow - 1>(), rows.Row<kEdgeRow>(),
                                         rows.Row<kEdgeRow + 1>(), limit2);
      rows.PutEdgeRows<kEdgeRow>(packed);
    }
    for (int k = 0; k < 4; ++k) sse2::StoreA(prediction + 16 * k, rows.pairs[k]);
  }
};

constexpr PredictionWindowBuilds kWindowBuilds = PredictionWindowBuildsOf<Window>();
constexpr PredictionWindowBuilds kBlockBuilds = PredictionWindowBuildsOf<Block>();

}  // namespace

void PredictionWindowSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                          int32_t edgeRow, uint8_t* window) {
  kWindowBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](source, sourceStride, kLoopFilterLimit[quantiser & 63],
                                                                 edgeColumn, window);
}

void PredictionWindowBlockSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                               int32_t edgeRow, uint8_t* prediction) {
  kBlockBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)](source, sourceStride, kLoopFilterLimit[quantiser & 63],
                                                                edgeColumn, prediction);
}

void PredictionWindowMacroblockSse2(const uint8_t* source, int32_t sourceStride, int32_t quantiser, int32_t edgeColumn,
                                    int32_t edgeRow, uint8_t* prediction) {
  const PredictionWindowBuildFn build = kBlockBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)];
  const int32_t limit = kLoopFilterLimit[quantiser & 63];
  for (int k = 0; k < 4; ++k)
    build(source + 8 * (k % 2) + 8 * (k / 2) * sourceStride, sourceStride, limit, edgeColumn, prediction + 64 * k);
}

void PredictionWindowPairSse2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                              int32_t edgeColumn, int32_t edgeRow, uint8_t* window) {
  const PredictionWindowBuildFn build = kWindowBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)];
  const int32_t limit = kLoopFilterLimit[quantiser & 63];
  build(first, sourceStride, limit, edgeColumn, window);
  build(second, sourceStride, limit, edgeColumn, window + kWindowSize * kWindowStride);
}

void PredictionWindowBlockPairSse2(const uint8_t* first, const uint8_t* second, int32_t sourceStride, int32_t quantiser,
                                   int32_t edgeColumn, int32_t edgeRow, uint8_t* prediction) {
  const PredictionWindowBuildFn build = kBlockBuilds[PredictionWindowBuildIndex(edgeColumn, edgeRow)];
  const int32_t limit = kLoopFilterLimit[quantiser & 63];
  build(first, sourceStride, limit, edgeColumn, prediction);
  build(second, sourceStride, limit, edgeColumn, prediction + 64);
}

}  // namespace vp6
