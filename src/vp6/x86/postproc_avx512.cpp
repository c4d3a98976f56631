// AVX-512 version of the edge filter step, over the lane arithmetic of postproc_lanes.h with 32
// 16-bit lanes. The horizontal edges of eight neighbouring blocks are filtered together from
// 64-byte rows, a row's last blocks under a byte mask. The vertical edges go one edge at a time
// from left to right, as each one reads a column the edge before it has just written, but four
// block rows at a time in 32 lanes: those of block rows 4i .. 4i + 3 wait for step 4i + 4 (or
// the last step), which the follower of the edge filter allows for. Results equal the reference
// bit for bit.
//
// Built with -mavx512f -mavx512bw -mavx512vl: everything here is file-local (the lane types
// too, so the templates of postproc_lanes.h are instantiated for this file alone).
#include "common/avx512_intrinsics.h"  // first: it includes immintrin.h

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vp6/postproc/postproc_routines.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/postproc_lanes.h"

namespace vp6 {
namespace {

// 32 16-bit lanes; comparisons give mask registers. The values filtered are pixels and sums of
// pixel differences, so a plain absolute difference cannot overflow.
struct Avx512Lanes {
  using Vec = __m512i;
  using Mask = __mmask32;
  static Vec Add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm512_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm512_max_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  static Mask And(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  template <int kBits>
  static Vec Shr(Vec a) {
    return _mm512_srai_epi16(a, kBits);
  }
  template <int kBits>
  static Vec Shl(Vec a) {
    return _mm512_slli_epi16(a, kBits);
  }
  static Mask Lt(Vec a, Vec b) { return _mm512_cmplt_epi16_mask(a, b); }
  static Mask Gt(Vec a, Vec b) { return _mm512_cmpgt_epi16_mask(a, b); }
  static Vec Select(Mask m, Vec a, Vec b) { return _mm512_mask_blend_epi16(m, b, a); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm512_abs_epi16(_mm512_sub_epi16(a, b)); }
  static Vec Mul(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
  static Vec Set(short v) { return _mm512_set1_epi16(v); }
  static Vec Zero() { return _mm512_setzero_si512(); }
};

// Eight 16-bit lanes (the tag makes them this file's own).
struct NarrowTag {};
using Narrow = postproc_lanes::Sse41Ops<NarrowTag>;

using Constants = postproc_lanes::LineConstants<Avx512Lanes>;

// The activity measures of the lines of an edge, each line's capped at 255 by the pack's unsigned
// saturation and eight lines summed by psadbw: in each 128-bit quarter of the result, the above
// sum of that quarter's eight lines in the low quadword and the below sum in the high one.
inline __m512i MeasureSums(__m512i above, __m512i below) {
  return _mm512_sad_epu8(_mm512_packus_epi16(above, below), _mm512_setzero_si512());
}

// --- Horizontal edges -----------------------------------------------------------------------------

// The horizontal edges of step d over eight blocks (64 columns) from block bx, or over the first
// `blocks` of them under byte masks (kMasked). Rows are read as 64 bytes and widened within
// each 128-bit quarter: the low unpack holds blocks bx, bx + 2, bx + 4, bx + 6 and the high one
// the others, and packing the two gives the row's bytes in order. kTop: step 0, whose four rows
// above the edge are outside the picture and not written.
template <bool kTop, bool kMasked>
inline void HorizontalEdgesOf8(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
                               std::ptrdiff_t outStride, std::int32_t* upperActivity, std::int32_t* lowerActivity,
                               int blocks, const Constants& k) {
  const __mmask64 bytes = kMasked ? _cvtu64_mask64((std::uint64_t{1} << (8 * blocks)) - 1) : ~__mmask64{0};
  const __m512i zero = _mm512_setzero_si512();
  __m512i low[8], high[8];
  __m512i aboveLow, belowLow, aboveHigh, belowHigh;
  {
    __m512i sLow[10], sHigh[10];
    for (int i = 0; i < 10; ++i) {
      const std::uint8_t* row = in + i * inStride;
      const __m512i r = kMasked ? _mm512_maskz_loadu_epi8(bytes, row) : _mm512_loadu_si512(row);
      sLow[i] = _mm512_unpacklo_epi8(r, zero);
      sHigh[i] = _mm512_unpackhi_epi8(r, zero);
    }
    postproc_lanes::FilterLines10<Avx512Lanes>(sLow, low, aboveLow, belowLow, k);
    postproc_lanes::FilterLines10<Avx512Lanes>(sHigh, high, aboveHigh, belowHigh, k);
  }
  for (int i = kTop ? 4 : 0; i < 8; ++i) {
    const __m512i packed = _mm512_packus_epi16(low[i], high[i]);
    std::uint8_t* row = out + i * outStride;
    if (kMasked) {
      _mm512_mask_storeu_epi8(row, bytes, packed);
    } else {
      _mm512_storeu_si512(row, packed);
    }
  }
  // Quadwords of the sums: above and below of blocks 0, 2, 4, 6 (low) and 1, 3, 5, 7 (high), in
  // that order; gathered as the above sums of blocks 0..7, then their below sums.
  const __m512i sumsLow = MeasureSums(aboveLow, belowLow);
  const __m512i sumsHigh = MeasureSums(aboveHigh, belowHigh);
  const __m512i order = _mm512_setr_epi32(0, 16, 4, 20, 8, 24, 12, 28, 2, 18, 6, 22, 10, 26, 14, 30);
  const __m512i sums = _mm512_permutex2var_epi32(sumsLow, order, sumsHigh);
  const __mmask8 counted = kMasked ? static_cast<__mmask8>((1u << blocks) - 1) : __mmask8{0xff};
  auto add = [&](std::int32_t* activity, __m256i values) {
    const __m256i old = _mm256_maskz_loadu_epi32(counted, activity);
    _mm256_mask_storeu_epi32(activity, counted, _mm256_add_epi32(old, values));
  };
  if (!kTop) add(upperActivity, _mm512_castsi512_si256(sums));
  if (!kTop || kTopBoundaryCountsActivity) add(lowerActivity, _mm512_extracti64x4_epi64(sums, 1));
}

template <bool kTop>
void HorizontalEdges(const EdgeFilterPlaneDesc& p, int d, const Constants& k) {
  const int columns = p.blockColumns;
  // The fields used in the loop as locals: the byte stores could otherwise change them.
  const std::ptrdiff_t sourceStride = p.sourceStride;
  const std::ptrdiff_t targetStride = p.targetStride;
  const std::uint8_t* const sourceRows = p.source + (8 * d - 5) * sourceStride;
  std::uint8_t* const targetRows = p.target + (8 * d - 4) * targetStride;
  std::int32_t* const upperActivity = p.activity + (d - 1) * columns;  // block row d - 1 (not at the top)
  std::int32_t* const lowerActivity = p.activity + d * columns;
  int bx = 0;
  for (; bx + 8 <= columns; bx += 8) {
    // Ten rows from one base and the stride: without the barrier the compiler keeps a pointer for
    // each row, which do not all fit in the registers.
    std::ptrdiff_t inStride = sourceStride, outStride = targetStride;
    __asm__("" : "+r"(inStride), "+r"(outStride));
    HorizontalEdgesOf8<kTop, false>(sourceRows + 8 * bx, inStride, targetRows + 8 * bx, outStride, upperActivity + bx,
                                    lowerActivity + bx, 8, k);
  }
  if (bx < columns) {
    HorizontalEdgesOf8<kTop, true>(sourceRows + 8 * bx, sourceStride, targetRows + 8 * bx, targetStride,
                                   upperActivity + bx, lowerActivity + bx, columns - bx, k);
  }
}

// --- Vertical edges -------------------------------------------------------------------------------

inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Columns 0..7 of kRows rows (8, 16, 24 or 32) at p as eight column vectors of 16-bit lanes:
// quarter j of each holds rows 8j..8j + 7 (zeros for rows from kRows on, which are not read).
template <int kRows>
inline void LoadColumnGroup(const std::uint8_t* p, std::ptrdiff_t stride, __m512i columns[8]) {
  __m512i pairs[4];  // words by column: rows 8j + 2i, 8j + 2i + 1 in quarter j
  for (int i = 0; i < 4; ++i) {
    __m128i quarter[4];
    for (int j = 0; j < 4; ++j) {
      const std::uint8_t* row = p + (8 * j + 2 * i) * stride;
      quarter[j] = 8 * j < kRows ? _mm_unpacklo_epi8(Load8(row), Load8(row + stride)) : _mm_setzero_si128();
    }
    const __m256i lowHalf = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter[0]), quarter[1], 1);
    const __m256i highHalf = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter[2]), quarter[3], 1);
    pairs[i] = _mm512_inserti64x4(_mm512_castsi256_si512(lowHalf), highHalf, 1);
  }
  const __m512i c03r03 = _mm512_unpacklo_epi16(pairs[0], pairs[1]);  // dwords: columns 0..3, rows 0..3
  const __m512i c47r03 = _mm512_unpackhi_epi16(pairs[0], pairs[1]);
  const __m512i c03r47 = _mm512_unpacklo_epi16(pairs[2], pairs[3]);
  const __m512i c47r47 = _mm512_unpackhi_epi16(pairs[2], pairs[3]);
  const __m512i bytes[4] = {_mm512_unpacklo_epi32(c03r03, c03r47), _mm512_unpackhi_epi32(c03r03, c03r47),
                            _mm512_unpacklo_epi32(c47r03, c47r47),
                            _mm512_unpackhi_epi32(c47r03, c47r47)};  // columns 2i, 2i + 1
  const __m512i zero = _mm512_setzero_si512();
  for (int i = 0; i < 4; ++i) {
    columns[2 * i] = _mm512_unpacklo_epi8(bytes[i], zero);
    columns[2 * i + 1] = _mm512_unpackhi_epi8(bytes[i], zero);
  }
}

// Eight column vectors as LoadColumnGroup gives them, packed to bytes and stored as kRows rows of
// eight bytes at p.
template <int kRows>
inline void StoreColumnGroup(const __m512i columns[8], std::uint8_t* p, std::ptrdiff_t stride) {
  __m512i packed[4];  // per quarter: column i, then column i + 4
  for (int i = 0; i < 4; ++i) packed[i] = _mm512_packus_epi16(columns[i], columns[i + 4]);
  const __m512i c01 = _mm512_unpacklo_epi8(packed[0], packed[1]);  // words: columns 0, 1 of eight rows
  const __m512i c45 = _mm512_unpackhi_epi8(packed[0], packed[1]);
  const __m512i c23 = _mm512_unpacklo_epi8(packed[2], packed[3]);
  const __m512i c67 = _mm512_unpackhi_epi8(packed[2], packed[3]);
  const __m512i c03r03 = _mm512_unpacklo_epi16(c01, c23);  // dwords: columns 0..3 of rows 0..3
  const __m512i c03r47 = _mm512_unpackhi_epi16(c01, c23);
  const __m512i c47r03 = _mm512_unpacklo_epi16(c45, c67);
  const __m512i c47r47 = _mm512_unpackhi_epi16(c45, c67);
  const __m512i rows[4] = {_mm512_unpacklo_epi32(c03r03, c47r03), _mm512_unpackhi_epi32(c03r03, c47r03),
                           _mm512_unpacklo_epi32(c03r47, c47r47),
                           _mm512_unpackhi_epi32(c03r47, c47r47)};  // per quarter j: rows 8j + 2i, 8j + 2i + 1
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; 8 * j < kRows; ++j) {
      const __m128i pair = j == 0   ? _mm512_castsi512_si128(rows[i])
                           : j == 1 ? _mm512_extracti32x4_epi32(rows[i], 1)
                           : j == 2 ? _mm512_extracti32x4_epi32(rows[i], 2)
                                    : _mm512_extracti32x4_epi32(rows[i], 3);
      std::uint8_t* row = p + (8 * j + 2 * i) * stride;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pair);
      _mm_storeh_pi(reinterpret_cast<__m64*>(row + stride), _mm_castsi128_ps(pair));
    }
  }
}

// Adds the low quadword of quarter j of sums to activity[j * columns], for block rows j below kBlockRows.
template <int kBlockRows>
inline void AddBlockSums(__m512i sums, std::int32_t* activity, int columns) {
  const __m256i totals = _mm512_cvtepi64_epi32(sums);  // dwords 0, 2, 4, 6: block rows 0..3
  const __m128i totals01 = _mm256_castsi256_si128(totals);
  activity[0] += _mm_cvtsi128_si32(totals01);
  if (kBlockRows > 1) activity[columns] += _mm_extract_epi32(totals01, 2);
  if (kBlockRows > 2) {
    const __m128i totals23 = _mm256_extracti128_si256(totals, 1);
    activity[2 * columns] += _mm_cvtsi128_si32(totals23);
    if (kBlockRows > 3) activity[3 * columns] += _mm_extract_epi32(totals23, 2);
  }
}

// The vertical edges of block rows top .. top + kRows / 8 - 1 at once, one line per lane, left to
// right. Edge bx reads columns 8 bx - 5 .. 8 bx + 4 and writes 8 bx - 4 .. 8 bx + 3: the column
// before the group of eight it writes is the last one the edge before it wrote, which is carried
// in a register; the others are read once each, eight columns at a time, and never after a store
// to them.
template <int kRows>
void VerticalEdgesOfRows(const EdgeFilterPlaneDesc& p, int top, const Constants& k) {
  constexpr int kBlockRows = kRows / 8;
  const int columns = p.blockColumns;
  if (columns < 2) return;
  const std::ptrdiff_t stride = p.targetStride;
  std::uint8_t* const rows = p.target + 8 * top * stride;
  std::int32_t* const activity = p.activity + top * columns;
  __m512i group[8];
  LoadColumnGroup<kRows>(rows, stride, group);
  __m512i s[10];  // columns 8 bx - 5 .. 8 bx + 4
  for (int i = 0; i < 5; ++i) s[i] = group[3 + i];
  __m512i before = _mm512_setzero_si512();  // the sums of the edge before (its below sums are of blocks bx - 1)
  for (int bx = 1; bx < columns; ++bx) {
    // All rows from one base and the stride (see HorizontalEdges).
    std::ptrdiff_t rowStride = stride;
    __asm__("" : "+r"(rowStride));
    LoadColumnGroup<kRows>(rows + 8 * bx, rowStride, group);
    for (int i = 0; i < 5; ++i) s[5 + i] = group[i];
    __m512i out[8];
    __m512i above, below;
    postproc_lanes::FilterLines10<Avx512Lanes>(s, out, above, below, k);
    StoreColumnGroup<kRows>(out, rows + 8 * bx - 4, rowStride);
    // Blocks bx - 1 are complete: the below sums of the edge before and the above sums of this
    // one, in the low quadword of each quarter.
    const __m512i sums = MeasureSums(above, below);
    AddBlockSums<kBlockRows>(_mm512_add_epi64(sums, _mm512_bsrli_epi128(before, 8)), activity + bx - 1, columns);
    before = sums;
    s[0] = out[7];  // column 8 bx + 3
    for (int i = 1; i < 5; ++i) s[i] = group[3 + i];
  }
  AddBlockSums<kBlockRows>(_mm512_bsrli_epi128(before, 8), activity + columns - 1,
                           columns);  // the last blocks' below sums
}

}  // namespace

void EdgeFilterStepAvx512(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const Constants wide = postproc_lanes::LineConstantsOf<Avx512Lanes>(p);
  if (d == 0) {
    CopyPlaneRows(p, 0, 4);
    HorizontalEdges<true>(p, d, wide);
  } else {
    HorizontalEdges<false>(p, d, wide);
  }
  // The vertical edges of block rows 4i .. 4i + 3 once step 4i + 4 has finished the last of them;
  // at the last step, those of the rows before it that are left (the last row has its own).
  if (d >= 4 && d % 4 == 0) {
    VerticalEdgesOfRows<32>(p, d - 4, wide);
  } else if (d == p.blockRows - 1) {
    switch (d % 4) {
      case 1: VerticalEdgesOfRows<8>(p, d - 1, wide); break;
      case 2: VerticalEdgesOfRows<16>(p, d - 2, wide); break;
      case 3: VerticalEdgesOfRows<24>(p, d - 3, wide); break;
      default: break;
    }
  }
  if (d == p.blockRows - 1) postproc_lanes::EdgeFilterLastRow<Narrow>(p, d);
}

}  // namespace vp6
