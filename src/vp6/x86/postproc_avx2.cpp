// AVX2 versions of the four-pixel deblocking, the edge filter step and the deringing passes, over
// the lane arithmetic of postproc_lanes.h. The horizontal edges of two neighbouring blocks are
// filtered together in sixteen 16-bit lanes. The vertical edges of the edge filter, once the
// whole row's horizontal edges are written, go one block at a time, because each one reads a
// column that the edge before it in the row has just written, but two block rows at a time in
// sixteen lanes (each even block row waits for the next). A deringing pass holds two rows of its
// block in each register. Results equal the reference bit for bit.
//
// Built with -mavx2: everything here is file-local (the lane types too, so the templates of
// postproc_lanes.h are instantiated for this file alone).
#include <immintrin.h>

#include <algorithm>

#include "vp6/postproc/postproc_routines.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/postproc_lanes.h"

namespace vp6 {
namespace {

// Sixteen 16-bit lanes. The values filtered are pixels and sums of pixel differences, so a
// plain absolute difference cannot overflow.
struct Avx2Lanes {
  using Vec = __m256i;
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  template <int kBits>
  static Vec Shr(Vec a) {
    return _mm256_srai_epi16(a, kBits);
  }
  template <int kBits>
  static Vec Shl(Vec a) {
    return _mm256_slli_epi16(a, kBits);
  }
  static Vec Lt(Vec a, Vec b) { return _mm256_cmpgt_epi16(b, a); }
  static Vec Gt(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static Vec Select(Vec m, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, m); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
  static Vec Mul(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
  static Vec Set(short v) { return _mm256_set1_epi16(v); }
  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
  static Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
  static Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static Vec UnpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
  static Vec UnpackLo32(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
  static Vec UnpackHi32(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
  static Vec PackUs16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
  static Vec UnpackHi64(Vec a, Vec b) { return _mm256_unpackhi_epi64(a, b); }
  template <int kOrder>
  static Vec Shuffle32(Vec a) {
    return _mm256_shuffle_epi32(a, kOrder);
  }
};

// Eight 16-bit lanes, with the SSSE3 absolute value and the SSE4.1 blend.
struct NarrowTag {};
struct Narrow : postproc_lanes::Sse2Ops<NarrowTag> {
  static Vec Select(Vec m, Vec a, Vec b) { return _mm_blendv_epi8(b, a, m); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
};

inline int SumLanes32(__m128i s) {
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

// Lanes 0..7 and 8..15 summed separately: the measures of two neighbouring blocks.
inline void SumHalves16(__m256i v, std::int32_t& first, std::int32_t& second) {
  const __m256i s = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
  first += SumLanes32(_mm256_castsi256_si128(s));
  second += SumLanes32(_mm256_extracti128_si256(s, 1));
}

// Eight rows of 16 bytes at p and the eight below them as sixteen column vectors of 16-bit
// lanes: rows 0..7 in the low half of each, rows 8..15 in the high half.
inline void LoadColumns16x16(const std::uint8_t* p, std::int32_t stride, __m256i* columns) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * stride))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (i + 8) * stride)), 1);
  }
  postproc_lanes::RowsToColumns16<Avx2Lanes>(r, columns);
}

// Eight column vectors as LoadColumns16x16 gives them, stored as sixteen rows of eight bytes.
inline void StoreColumns8x16(const __m256i* columns, std::uint8_t* p, std::int32_t stride) {
  __m256i rows[4];  // per half: rows 2i and 2i + 1
  postproc_lanes::ColumnsToRows8<Avx2Lanes>(columns, rows);
  for (int i = 0; i < 4; ++i) {
    for (int half = 0; half < 2; ++half) {
      const __m128i pair = half == 0 ? _mm256_castsi256_si128(rows[i]) : _mm256_extracti128_si256(rows[i], 1);
      std::uint8_t* row = p + (8 * half + 2 * i) * stride;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pair);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), _mm_unpackhi_epi64(pair, pair));
    }
  }
}

// The vertical edges of block rows top and top + 1 at once, sixteen lines per edge (the rows of
// the two are independent; see VerticalEdgesOfRow for the column carried from edge to edge).
void VerticalEdgesOfTwoRows(const EdgeFilterPlaneDesc& p, int top, const postproc_lanes::LineConstants<Avx2Lanes>& k) {
  const int columns = p.blockColumns;
  std::uint8_t* rows = p.target + 8 * top * p.targetStride;
  std::int32_t* upper = p.activity + top * columns;
  std::int32_t* lower = upper + columns;
  __m256i a[16], b[16];
  __m256i* s = a;     // columns 8 bx - 8 .. 8 bx + 7
  __m256i* next = b;  // columns 8 bx .. 8 bx + 15
  if (columns >= 2) LoadColumns16x16(rows, p.targetStride, s);
  for (int bx = 1; bx < columns; ++bx) {
    __m256i out[8];
    __m256i above, below;
    postproc_lanes::FilterLines10<Avx2Lanes>(s + 3, out, above, below, k);  // columns 8 bx - 5 .. 8 bx + 4
    if (bx + 1 < columns) {
      LoadColumns16x16(rows + 8 * bx, p.targetStride, next);
      next[3] = out[7];  // column 8 bx + 3
    }
    StoreColumns8x16(out, rows + 8 * bx - 4, p.targetStride);
    SumHalves16(above, upper[bx - 1], lower[bx - 1]);
    SumHalves16(below, upper[bx], lower[bx]);
    __m256i* t = s;
    s = next;
    next = t;
  }
}

template <int kCap>
void DeringPassAvx2(std::uint8_t* block, std::int32_t stride, int strength, int edgeWeight) {
  const postproc_lanes::DeringConstants<Avx2Lanes> k(strength, edgeWeight, std::min(3 * strength, kCap));
  // Rows -1..8 of the block with their left and right neighbours, eight bytes each.
  __m128i centre[10], left[8], right[8];
  for (int y = 0; y < 10; ++y) centre[y] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + (y - 1) * stride));
  // The neighbours come from the row itself and one byte on each side: loading eight bytes one
  // pixel off would read across the stores of the block to the left (deringed just before) or of
  // this block's previous pass, which the processor cannot forward, so the load would wait.
  for (int y = 0; y < 8; ++y) {
    left[y] = _mm_insert_epi8(_mm_slli_si128(centre[y + 1], 1), block[y * stride - 1], 0);
    right[y] = _mm_insert_epi8(_mm_srli_si128(centre[y + 1], 1), block[y * stride + 8], 7);
  }
  // Rows a and b of eight bytes as the two halves of one register of 16-bit lanes.
  auto pair = [](__m128i a, __m128i b) { return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, b)); };
  __m256i result[4];
  for (int i = 0; i < 4; ++i) {
    const int y = 2 * i;  // block rows y and y + 1 are centre[y + 1] and centre[y + 2]
    result[i] = postproc_lanes::DeringPixel(pair(centre[y + 1], centre[y + 2]), pair(centre[y], centre[y + 1]),
                                            pair(centre[y + 2], centre[y + 3]), pair(left[y], left[y + 1]),
                                            pair(right[y], right[y + 1]), k);
  }
  for (int i = 0; i < 4; ++i) {
    const __m256i packed = _mm256_packus_epi16(result[i], result[i]);  // per half: the row's eight bytes twice
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 2 * i * stride), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + (2 * i + 1) * stride), _mm256_extracti128_si256(packed, 1));
  }
}

}  // namespace

void EdgeFilterStepAvx2(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const int columns = p.blockColumns;
  const auto wide = postproc_lanes::LineConstantsOf<Avx2Lanes>(p);
  const auto narrow = postproc_lanes::LineConstantsOf<Narrow>(p);
  if (d == 0) CopyPlaneRows(p, 0, 4);
  const int firstOut = d == 0 ? 4 : 0;  // rows above the picture are not written
  int bx = 0;
  for (; bx + 1 < columns; bx += 2) {
    // Horizontal edges of blocks bx and bx + 1: sixteen columns.
    const int x = 8 * bx;
    __m256i s[10];
    __m256i out[8];
    __m256i above, below;
    for (int i = 0; i < 10; ++i) {
      s[i] = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.source + (8 * d + i - 5) * p.sourceStride + x)));
    }
    postproc_lanes::FilterLines10<Avx2Lanes>(s, out, above, below, wide);
    for (int i = firstOut; i < 8; ++i) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(out[i], out[i]), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p.target + (8 * d + i - 4) * p.targetStride + x),
                       _mm256_castsi256_si128(packed));
    }
    if (d >= 1) SumHalves16(above, p.activity[(d - 1) * columns + bx], p.activity[(d - 1) * columns + bx + 1]);
    if (d >= 1 || kTopBoundaryCountsActivity) {
      SumHalves16(below, p.activity[d * columns + bx], p.activity[d * columns + bx + 1]);
    }
  }
  if (bx < columns) postproc_lanes::HorizontalEdgeOfBlock<Narrow>(p, d, bx, narrow);  // an odd last block
  // The vertical edges of block row d - 1 are ready; those of an even row wait for the next one
  // (which the next step's horizontal edges finish), except before the last row.
  if (d >= 1 && (d - 1) % 2 == 1) {
    VerticalEdgesOfTwoRows(p, d - 2, wide);
  } else if (d >= 1 && d == p.blockRows - 1) {
    postproc_lanes::VerticalEdgesOfRow<Narrow>(p, d, narrow);
  }
  if (d == p.blockRows - 1) postproc_lanes::EdgeFilterLastRow<Narrow>(p, d);
}

void DeblockRow4Avx2(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = blockRow;
  const int columns = p.blockColumns;
  const std::int32_t stride = p.targetStride;
  CopyPlaneRows(p, 8 * d, 8);
  std::uint8_t* row = p.target + 8 * d * stride;
  const __m256i twiceLimit = _mm256_set1_epi16(static_cast<short>(2 * p.boundLimit));
  const __m128i twiceLimitNarrow = _mm256_castsi256_si128(twiceLimit);
  // The horizontal edge over sixteen columns (two blocks), written back in the bytes of keep.
  auto horizontal16 = [&](std::uint8_t* pixel, __m128i keep) {
    __m128i old[4];
    __m256i v[4];
    for (int i = 0; i < 4; ++i) {
      old[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + (i - 2) * stride));
      v[i] = _mm256_cvtepu8_epi16(old[i]);
    }
    postproc_lanes::Deblock4Lines<Avx2Lanes>(v[0], v[1], v[2], v[3], twiceLimit);
    for (int i = 0; i < 4; ++i) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[i], v[i]), 0x08);
      const __m128i bytes = _mm_blendv_epi8(old[i], _mm256_castsi256_si128(packed), keep);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + (i - 2) * stride), bytes);
    }
  };
  const __m128i early = _mm_setr_epi8(0, 0, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1);
  const __m128i earlyFirst = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1);
  const __m128i late = _mm_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0);
  const int pairs = columns / 2;
  if (d >= 1) {
    for (int j = 0; j < pairs; ++j) horizontal16(row + 16 * j, j == 0 ? earlyFirst : early);
    if (columns % 2 != 0) {
      postproc_lanes::DeblockHorizontal8<Narrow>(row + 16 * pairs, stride, twiceLimitNarrow,
                                                 postproc_lanes::EarlyColumns8<Narrow>(pairs == 0));
    }
  }
  // Two vertical edges in the two halves of sixteen lanes.
  auto filter = [twiceLimit](__m128i& pa, __m128i& qa, __m128i& pb, __m128i& qb) {
    __m256i p0 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pa, pb));
    __m256i p1 = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(pa, pb));
    __m256i q0 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(qa, qb));
    __m256i q1 = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(qa, qb));
    postproc_lanes::Deblock4Lines<Avx2Lanes>(p0, p1, q0, q1, twiceLimit);
    const __m256i p = _mm256_packus_epi16(p0, p1);  // per half: p0 then p1 of one edge
    const __m256i q = _mm256_packus_epi16(q0, q1);
    pa = _mm256_castsi256_si128(p);
    pb = _mm256_extracti128_si256(p, 1);
    qa = _mm256_castsi256_si128(q);
    qb = _mm256_extracti128_si256(q, 1);
  };
  auto blend = [](__m128i old, __m128i fresh) { return _mm_blend_epi32(old, fresh, 0x5); };
  // Four vertical edges at a time: two in each half of 32-byte rows, sixteen lanes per edge pair.
  auto filterEdges = [twiceLimit](__m256i& p, __m256i& q) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i p0 = _mm256_unpacklo_epi8(p, zero), p1 = _mm256_unpackhi_epi8(p, zero);
    __m256i q0 = _mm256_unpacklo_epi8(q, zero), q1 = _mm256_unpackhi_epi8(q, zero);
    postproc_lanes::Deblock4Lines<Avx2Lanes>(p0, p1, q0, q1, twiceLimit);
    p = _mm256_packus_epi16(p0, p1);
    q = _mm256_packus_epi16(q0, q1);
  };
  int k = 1;
  for (; k + 3 < columns; k += 4) {  // edges k .. k + 3: columns 8k - 2 .. 8k + 29
    std::uint8_t* at = row + 8 * k - 2;
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i * stride));
    __m256i pa, qa, pb, qb;  // halves: edges k and k + 2 (a), k + 1 and k + 3 (b)
    postproc_lanes::TransposeEdgePair<Avx2Lanes>(r, pa, qa, pb, qb);
    filterEdges(pa, qa);
    filterEdges(pb, qb);
    postproc_lanes::UntransposeEdgePair<Avx2Lanes>(
        pa, qa, pb, qb, r, [](__m256i old, __m256i fresh) { return _mm256_blend_epi32(old, fresh, 0x55); });
    for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + i * stride), r[i]);
  }
  postproc_lanes::DeblockVerticalEdges<Narrow>(row, stride, k, columns, filter, blend);
  if (d < 1) return;
  // Pass 3: columns 0 and 1 of blocks 1.. . Eight blocks at a time have their sixteen columns
  // gathered into the lanes of one register: from the 32 bytes of blocks k..k+3 and of k+4..k+7,
  // bytes 0, 1, 8, 9 of each half, in the lane order k, k+1, k+4, k+5, k+2, k+3, k+6, k+7.
  const __m256i gatherLow = _mm256_setr_epi8(0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i gatherHigh = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              -1, -1, -1, -1, 0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i scatterLow = _mm256_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1,  //
                                              0, 1, -1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1);
  const __m256i scatterHigh = _mm256_setr_epi8(4, 5, -1, -1, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1,  //
                                               4, 5, -1, -1, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1);
  const __m256i lateBytes = _mm256_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0,  //
                                             -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0);
  int bx = 1;
  for (; bx + 7 < columns; bx += 8) {
    std::uint8_t* pixel = row + 8 * bx;
    __m256i low[4], high[4], v[4];
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* line = pixel + (i - 2) * stride;
      low[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
      high[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
      const __m256i both = _mm256_or_si256(_mm256_shuffle_epi8(low[i], gatherLow),
                                           _mm256_shuffle_epi8(high[i], gatherHigh));  // per half: 8 bytes
      v[i] = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(_mm256_permute4x64_epi64(both, 0x08)));
    }
    postproc_lanes::Deblock4Lines<Avx2Lanes>(v[0], v[1], v[2], v[3], twiceLimit);
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* line = pixel + (i - 2) * stride;
      const __m256i packed = _mm256_packus_epi16(v[i], v[i]);  // per half: the gathered order again
      low[i] = _mm256_blendv_epi8(low[i], _mm256_shuffle_epi8(packed, scatterLow), lateBytes);
      high[i] = _mm256_blendv_epi8(high[i], _mm256_shuffle_epi8(packed, scatterHigh), lateBytes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), low[i]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 32), high[i]);
    }
  }
  for (; bx + 1 < columns; bx += 2) horizontal16(row + 8 * bx, late);
  if (bx < columns) {
    postproc_lanes::DeblockHorizontal8<Narrow>(row + 8 * bx, stride, twiceLimitNarrow,
                                               postproc_lanes::LateColumns8<Narrow>());
  }
}

void DeringStrongAvx2(std::uint8_t* block, std::int32_t stride, std::int32_t strength, std::int32_t edgeWeight) {
  DeringPassAvx2<32>(block, stride, strength, edgeWeight);
}

void DeringMildAvx2(std::uint8_t* block, std::int32_t stride, std::int32_t strength, std::int32_t edgeWeight) {
  DeringPassAvx2<24>(block, stride, strength, edgeWeight);
}

}  // namespace vp6
