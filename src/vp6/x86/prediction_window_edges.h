// The prediction window's routines pick one instantiation per edge
// combination, so that the horizontal edge's row is known at compile time and
// every window row can stay in a register.
//
// Build<kEdgeRow, kVertical>::Run(source, stride, limit, edgeColumn, out) is
// the routine for the horizontal edge before row kEdgeRow (0: none) and a
// vertical edge (kVertical) before column edgeColumn; limit is the
// quantiser's filter limit. Build is file-local to each SIMD file, and each
// file keeps its table of instantiations in its own unnamed namespace (a
// static table inside a shared template would be one object for all files,
// which then called one instruction set's routines from the other's entry).
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vp6/block/loop_filter.h"
#include "vp6/tables/filter_tables.h"

namespace vp6 {

using PredictionWindowBuildFn = void (*)(const uint8_t* source, std::ptrdiff_t s, int32_t limit, int32_t edgeColumn,
                                         uint8_t* out);
using PredictionWindowBuilds = std::array<PredictionWindowBuildFn, 16>;
// The same for two blocks' windows at once (first and second source).
using PredictionWindowPairBuildFn = void (*)(const uint8_t* first, const uint8_t* second, std::ptrdiff_t s,
                                             int32_t limit, int32_t edgeColumn, uint8_t* out);
using PredictionWindowPairBuilds = std::array<PredictionWindowPairBuildFn, 16>;

// The instantiations of Build by PredictionWindowBuildIndex.
template <template <int, bool> class Build, class Fn = PredictionWindowBuildFn>
constexpr std::array<Fn, 16> PredictionWindowBuildsOf() {
  return {Build<0, false>::Run, Build<0, true>::Run, Build<3, false>::Run, Build<3, true>::Run,
          Build<4, false>::Run, Build<4, true>::Run, Build<5, false>::Run, Build<5, true>::Run,
          Build<6, false>::Run, Build<6, true>::Run, Build<7, false>::Run, Build<7, true>::Run,
          Build<8, false>::Run, Build<8, true>::Run, Build<9, false>::Run, Build<9, true>::Run};
}

// Edge row 0 or 3..9 as 0..7, then whether the vertical edge is filtered.
constexpr int32_t PredictionWindowBuildIndex(int32_t edgeColumn, int32_t edgeRow) {
  return 2 * (edgeRow == 0 ? 0 : edgeRow - 2) + (edgeColumn != 0 ? 1 : 0);
}

// One window row: loaded, passed through merge.Row<kRow> (the vertical edge's
// pair merged in, bytes 12..15 cleared), then stored, or put into held when the
// horizontal edge before row kEdgeRow still reads it (held[0..3]: rows
// kEdgeRow - 2 .. kEdgeRow + 1). Merge is a type of the using file.
template <int kRow, int kEdgeRow, class Merge>
inline void PredictionWindowRow(const uint8_t* source, std::ptrdiff_t s, const Merge& merge, __m128i* held,
                                uint8_t* window) {
  const __m128i row = merge.template Row<kRow>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + kRow * s)));
  if constexpr (kEdgeRow != 0 && kRow >= kEdgeRow - 2 && kRow <= kEdgeRow + 1) {
    held[kRow - (kEdgeRow - 2)] = row;
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window + kRow * kWindowStride), row);
  }
}

// All twelve rows as above.
template <int kEdgeRow, class Merge, std::size_t... I>
inline void PredictionWindowRows(const uint8_t* source, std::ptrdiff_t s, const Merge& merge, __m128i* held,
                                 uint8_t* window, std::index_sequence<I...>) {
  (PredictionWindowRow<static_cast<int>(I), kEdgeRow>(source, s, merge, held, window), ...);
}

// The whole-pixel block's rows while it is built: window rows 2..9 (columns
// 2..9) two to a register, row 2 + 2k in the low half of pairs[k] and row
// 3 + 2k in its high half, and the extra row (1 or 10) that the horizontal edge
// before row 3 or 9 reads. Tag is a type of the using file, so that each SIMD
// file gets its own instantiation (built with its own instruction set).
template <class Tag>
struct BlockRowPairs {
  __m128i pairs[4];
  __m128i extra;

  // Window row kRow (1..10) in the low eight bytes.
  template <int kRow>
  __m128i Row() const {
    if constexpr (kRow == 1 || kRow == 10) {
      return extra;
    } else if constexpr ((kRow - 2) % 2 == 0) {
      return pairs[(kRow - 2) / 2];
    } else {
      return _mm_unpackhi_epi64(pairs[(kRow - 2) / 2], pairs[(kRow - 2) / 2]);
    }
  }

  // Rows kEdgeRow - 1 and kEdgeRow replaced by the low and high half of filtered.
  template <int kEdgeRow>
  void PutEdgeRows(__m128i filtered) {
    if constexpr (kEdgeRow % 2 == 1) {
      pairs[(kEdgeRow - 3) / 2] = filtered;
    } else {
      constexpr int kFirst = (kEdgeRow - 4) / 2;
      pairs[kFirst] = _mm_unpacklo_epi64(pairs[kFirst], filtered);
      pairs[kFirst + 1] = _mm_unpackhi_epi64(filtered, pairs[kFirst + 1]);
    }
  }
};

}  // namespace vp6
