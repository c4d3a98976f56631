// AVX2 versions of the four-pixel deblocking and the edge filter step, over the lane arithmetic
// of postproc_lanes.h. The horizontal edges of four neighbouring blocks are filtered together, as
// two registers of sixteen 16-bit lanes. The vertical edges of the edge filter, once the
// whole row's horizontal edges are written, go one block at a time, because each one reads a
// column that the edge before it in the row has just written, but two block rows at a time in
// sixteen lanes (each even block row waits for the next). Results equal the reference bit for
// bit.
//
// Built with -mavx2: everything here is file-local (the lane types too, so the templates of
// postproc_lanes.h are instantiated for this file alone).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "vp6/postproc/postproc_routines.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/postproc_lanes.h"

namespace vp6 {
namespace {

// Sixteen 16-bit lanes. The values filtered are pixels and sums of pixel differences, so a
// plain absolute difference cannot overflow.
struct Avx2Lanes {
  using Vec = __m256i;
  using Mask = __m256i;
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

// Eight 16-bit lanes (the tag makes them this file's own).
struct NarrowTag {};
using Narrow = postproc_lanes::Sse41Ops<NarrowTag>;

// The activity measures of sixteen lines on the two sides of an edge (see MeasureSums), in the
// four dwords of the result: above of lanes 0..7, above of lanes 8..15, below of lanes 0..7, below
// of lanes 8..15.
inline __m128i MeasureSums4(__m256i above, __m256i below) {
  const __m256i sums = _mm256_sad_epu8(_mm256_packus_epi16(above, below), _mm256_setzero_si256());
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 2, 6, 1, 3, 5, 7)));
}

// Adds the two dwords of sums to the two int32 at activity.
inline void AddPair(std::int32_t* activity, __m128i sums) {
  const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(activity));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(activity), _mm_add_epi32(old, sums));
}

// Adds the four dwords of sums to the four int32 at activity.
inline void AddFour(std::int32_t* activity, __m128i sums) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(activity));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(activity), _mm_add_epi32(old, sums));
}

inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Columns 0..7 of sixteen rows at p as eight column vectors of 16-bit lanes: rows 0..7 in the low
// half of each, rows 8..15 in the high half. Each row is read as eight bytes.
inline void LoadColumnGroup(const std::uint8_t* p, std::ptrdiff_t stride, __m256i columns[8]) {
  __m256i pairs[4];  // words by column: rows 2i, 2i + 1 (low half) and 2i + 8, 2i + 9 (high half)
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* row = p + 2 * i * stride;
    const __m128i upper = _mm_unpacklo_epi8(Load8(row), Load8(row + stride));
    const __m128i lower = _mm_unpacklo_epi8(Load8(row + 8 * stride), Load8(row + 9 * stride));
    pairs[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(upper), lower, 1);
  }
  const __m256i c03r03 = _mm256_unpacklo_epi16(pairs[0], pairs[1]);  // dwords: columns 0..3, rows 0..3
  const __m256i c47r03 = _mm256_unpackhi_epi16(pairs[0], pairs[1]);
  const __m256i c03r47 = _mm256_unpacklo_epi16(pairs[2], pairs[3]);
  const __m256i c47r47 = _mm256_unpackhi_epi16(pairs[2], pairs[3]);
  const __m256i bytes[4] = {_mm256_unpacklo_epi32(c03r03, c03r47), _mm256_unpackhi_epi32(c03r03, c03r47),
                            _mm256_unpacklo_epi32(c47r03, c47r47),
                            _mm256_unpackhi_epi32(c47r03, c47r47)};  // columns 2i, 2i + 1
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    columns[2 * i] = _mm256_unpacklo_epi8(bytes[i], zero);
    columns[2 * i + 1] = _mm256_unpackhi_epi8(bytes[i], zero);
  }
}

// Eight column vectors as LoadColumnGroup gives them, packed to bytes and stored as sixteen rows
// of eight bytes at p.
inline void StoreColumnGroup(const __m256i columns[8], std::uint8_t* p, std::ptrdiff_t stride) {
  __m256i packed[4];  // per half: column i, then column i + 4
  for (int i = 0; i < 4; ++i) packed[i] = _mm256_packus_epi16(columns[i], columns[i + 4]);
  const __m256i c01 = _mm256_unpacklo_epi8(packed[0], packed[1]);  // words: columns 0, 1 of rows 0..7
  const __m256i c45 = _mm256_unpackhi_epi8(packed[0], packed[1]);
  const __m256i c23 = _mm256_unpacklo_epi8(packed[2], packed[3]);
  const __m256i c67 = _mm256_unpackhi_epi8(packed[2], packed[3]);
  const __m256i c03r03 = _mm256_unpacklo_epi16(c01, c23);  // dwords: columns 0..3 of rows 0..3
  const __m256i c03r47 = _mm256_unpackhi_epi16(c01, c23);
  const __m256i c47r03 = _mm256_unpacklo_epi16(c45, c67);
  const __m256i c47r47 = _mm256_unpackhi_epi16(c45, c67);
  const __m256i rows[4] = {_mm256_unpacklo_epi32(c03r03, c47r03), _mm256_unpackhi_epi32(c03r03, c47r03),
                           _mm256_unpacklo_epi32(c03r47, c47r47),
                           _mm256_unpackhi_epi32(c03r47, c47r47)};  // per half: rows 2i, 2i + 1
  for (int i = 0; i < 4; ++i) {
    for (int half = 0; half < 2; ++half) {
      const __m128i pair = half == 0 ? _mm256_castsi256_si128(rows[i]) : _mm256_extracti128_si256(rows[i], 1);
      std::uint8_t* row = p + (8 * half + 2 * i) * stride;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pair);
      _mm_storeh_pi(reinterpret_cast<__m64*>(row + stride), _mm_castsi128_ps(pair));
    }
  }
}

// The vertical edges of block rows top and top + 1 at once, sixteen lines per edge, left to right.
// Edge bx reads columns 8 bx - 5 .. 8 bx + 4 and writes 8 bx - 4 .. 8 bx + 3: the column before
// the group of eight it writes is the last one the edge before it wrote, which is carried in a
// register; the others are read once each, eight columns at a time, and never after a store to
// them.
void VerticalEdgesOfTwoRows(const EdgeFilterPlaneDesc& p, int top, const postproc_lanes::LineConstants<Avx2Lanes>& k) {
  const int columns = p.blockColumns;
  if (columns < 2) return;
  const std::int32_t stride = p.targetStride;
  std::uint8_t* const rows = p.target + 8 * top * stride;
  std::int32_t* const upper = p.activity + top * columns;
  std::int32_t* const lower = upper + columns;
  __m256i group[8];
  LoadColumnGroup(rows, stride, group);
  __m256i s[10];  // columns 8 bx - 5 .. 8 bx + 4
  for (int i = 0; i < 5; ++i) s[i] = group[3 + i];
  __m128i carried = _mm_setzero_si128();  // the below sums of the edge before, for blocks bx - 1 of both rows
  for (int bx = 1; bx < columns; ++bx) {
    // Sixteen rows from one base and the stride: without the barrier the compiler keeps a pointer
    // for each row, which do not fit in the registers.
    std::ptrdiff_t rowStride = stride;
    __asm__("" : "+r"(rowStride));
    LoadColumnGroup(rows + 8 * bx, rowStride, group);
    for (int i = 0; i < 5; ++i) s[5 + i] = group[i];
    __m256i out[8];
    __m256i above, below;
    postproc_lanes::FilterLines10<Avx2Lanes>(s, out, above, below, k);
    StoreColumnGroup(out, rows + 8 * bx - 4, rowStride);
    // Blocks bx - 1 of both rows are complete: their below sums of the edge before and above sums of this one.
    const __m128i sums = MeasureSums4(above, below);
    const __m128i finished = _mm_add_epi32(sums, carried);
    upper[bx - 1] += _mm_cvtsi128_si32(finished);
    lower[bx - 1] += _mm_extract_epi32(finished, 1);
    carried = _mm_srli_si128(sums, 8);
    s[0] = out[7];  // column 8 bx + 3
    for (int i = 1; i < 5; ++i) s[i] = group[3 + i];
  }
  upper[columns - 1] += _mm_cvtsi128_si32(carried);
  lower[columns - 1] += _mm_extract_epi32(carried, 1);
}

// The horizontal edges of step d, four blocks (32 columns) at a time, then two (sixteen
// columns); returns the number of blocks done (all but an odd last one). kTop: step 0, whose four
// rows above the edge are outside the picture and not written.
template <bool kTop>
int HorizontalEdges(const EdgeFilterPlaneDesc& p, int d, const postproc_lanes::LineConstants<Avx2Lanes>& k) {
  const int columns = p.blockColumns;
  // The fields used in the loop as locals: the byte stores could otherwise change them.
  const std::int32_t sourceStride = p.sourceStride;
  const std::int32_t targetStride = p.targetStride;
  const std::uint8_t* const sourceRows = p.source + (8 * d - 5) * sourceStride;
  std::uint8_t* const targetRows = p.target + (8 * d - 4) * targetStride;
  std::int32_t* const upperActivity = p.activity + (d - 1) * columns;  // block row d - 1 (not at the top)
  std::int32_t* const lowerActivity = p.activity + d * columns;
  int bx = 0;
  for (; bx + 3 < columns; bx += 4) {
    // Four blocks (32 columns) from 32-byte rows, widened within each half: the low unpack holds
    // blocks bx and bx + 2, the high one bx + 1 and bx + 3, and packing the two gives the row's
    // bytes in order. (Widening sixteen bytes across the halves costs the processor more.)
    const int x = 8 * bx;
    std::ptrdiff_t inStride = sourceStride, outStride = targetStride;
    __asm__("" : "+r"(inStride), "+r"(outStride));
    const std::uint8_t* in = sourceRows + x;
    const __m256i zero = _mm256_setzero_si256();
    auto filterHalf = [&](bool high, __m256i out[8], __m256i& above, __m256i& below) {
      __m256i s[10];
      for (int i = 0; i < 10; ++i) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * inStride));
        s[i] = high ? _mm256_unpackhi_epi8(bytes, zero) : _mm256_unpacklo_epi8(bytes, zero);
      }
      postproc_lanes::FilterLines10<Avx2Lanes>(s, out, above, below, k);
    };
    __m256i low[8], high[8];
    __m256i aboveLow, belowLow, aboveHigh, belowHigh;
    filterHalf(false, low, aboveLow, belowLow);
    filterHalf(true, high, aboveHigh, belowHigh);
    for (int i = kTop ? 4 : 0; i < 8; ++i) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetRows + i * outStride + x),
                          _mm256_packus_epi16(low[i], high[i]));
    }
    const __m128i sumsLow = MeasureSums4(aboveLow, belowLow);     // above bx, bx + 2; below bx, bx + 2
    const __m128i sumsHigh = MeasureSums4(aboveHigh, belowHigh);  // the same of bx + 1 and bx + 3
    if (!kTop) AddFour(upperActivity + bx, _mm_unpacklo_epi32(sumsLow, sumsHigh));
    if (!kTop || kTopBoundaryCountsActivity) AddFour(lowerActivity + bx, _mm_unpackhi_epi32(sumsLow, sumsHigh));
  }
  for (; bx + 1 < columns; bx += 2) {
    const int x = 8 * bx;
    // Eighteen rows from two bases and the strides (see VerticalEdgesOfTwoRows).
    std::ptrdiff_t inStride = sourceStride, outStride = targetStride;
    __asm__("" : "+r"(inStride), "+r"(outStride));
    __m256i s[10];
    __m256i out[8];
    __m256i above, below;
    for (int i = 0; i < 10; ++i) {
      s[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRows + i * inStride + x)));
    }
    postproc_lanes::FilterLines10<Avx2Lanes>(s, out, above, below, k);
    for (int i = kTop ? 4 : 0; i < 8; i += 2) {
      // Rows i and i + 1 as the two halves of one register.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(out[i], out[i + 1]), 0xd8);
      std::uint8_t* row = targetRows + i * outStride + x;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + outStride), _mm256_extracti128_si256(packed, 1));
    }
    const __m128i sums = MeasureSums4(above, below);
    if (!kTop) AddPair(upperActivity + bx, sums);
    if (!kTop || kTopBoundaryCountsActivity) AddPair(lowerActivity + bx, _mm_unpackhi_epi64(sums, sums));
  }
  return bx;
}

}  // namespace

void EdgeFilterStepAvx2(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const int columns = p.blockColumns;
  const auto wide = postproc_lanes::LineConstantsOf<Avx2Lanes>(p);
  const auto narrow = postproc_lanes::LineConstantsOf<Narrow>(p);
  if (d == 0) CopyPlaneRows(p, 0, 4);
  const int bx = d == 0 ? HorizontalEdges<true>(p, d, wide) : HorizontalEdges<false>(p, d, wide);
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

}  // namespace vp6
