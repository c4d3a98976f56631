// The deringing of a block row at the AVX2 level. A block is held as four registers of 16-bit
// lanes, rows i and i + 4 in the two halves of register i, so that the rows above and below a
// register's rows are the registers beside it. The weighted difference across the gap between
// two rows serves both of them (once with each sign), so a pass weighs nine row gaps in five
// registers instead of sixteen neighbours of rows, and the gaps between columns likewise. A
// block's three strong passes keep it in registers between passes, and the constants are set
// once per row. Results equal the reference
// bit for bit.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vp6/x86/dsp_x86.h"

namespace vp6 {
namespace {

struct DeringConstants {
  __m256i base;        // g + 32
  __m256i edgeLimit;   // g + 96
  __m256i edgeWeight;  // c
  __m256i mildCap;     // min(3g, 24)
  __m256i strongCap;   // min(3g, 32)
};

// The weighted difference w(|n - p|) * (n - p) of each pixel p with one neighbour n. With g + 96
// below 255 the reference's cap of 2|n - p| at 255 changes no comparison, and where 2|n - p| is
// above g + 96 the clamped weight g + 32 - 2|n - p| is 0 already, so the edge weight is only
// put in when it is not 0.
template <bool kEdge>
inline __m256i Term(__m256i p, __m256i n, __m256i cap, const DeringConstants& k) {
  const __m256i diff = _mm256_sub_epi16(n, p);  // [-255, 255]
  const __m256i magnitude = _mm256_abs_epi16(diff);
  const __m256i twice = _mm256_add_epi16(magnitude, magnitude);
  __m256i weight = _mm256_min_epi16(_mm256_subs_epu16(k.base, twice), cap);
  if constexpr (kEdge) weight = _mm256_blendv_epi8(weight, k.edgeWeight, _mm256_cmpgt_epi16(twice, k.edgeLimit));
  return _mm256_mullo_epi16(weight, diff);  // [-8160, 8160]
}

// Column 0 of the eight rows of c, row i in lane 7 - i of the low half and row i + 4 in lane
// 7 - i of the high half.
inline __m256i FirstColumn(const __m256i* c) {
  const __m256i first = _mm256_unpacklo_epi32(_mm256_unpacklo_epi16(c[3], c[2]), _mm256_unpacklo_epi16(c[1], c[0]));
  return _mm256_unpacklo_epi64(first, first);
}

// The passes of one block. Its ring is loaded in pieces that no recent store overlaps in part
// (a load across the bytes of a narrower store still in flight waits for it): the left column
// byte by byte from the eight bytes the block to the left (deringed just before) stored in each
// row, the right column with the sixteen bytes of the row from column 0, which nothing stores
// until this block's passes end. The weighted differences across the gaps between columns x and x + 1 serve both
// columns too: those to the left of columns 1..7 are the ones to the right of columns 0..6 with the other sign, so only
// the gap left of column 0 is weighed apart, for all eight rows at once.
template <bool kEdge, std::uint8_t kChoice>
void DeringBlock(std::uint8_t* block, std::ptrdiff_t stride, const DeringConstants& k) {
  constexpr int kPasses = kChoice == kDeringStrongThrice ? 3 : 1;
  const __m256i cap = kChoice == kDeringMild ? k.mildCap : k.strongCap;
  // Row y at upper + offset[y] and row y + 4 at lower + offset[y] (y = 0..3): addresses of a
  // base register plus a scaled stride, so that few registers hold them.
  const std::uint8_t* upper = block;
  std::uint8_t* lower = block + 4 * stride;
  const std::ptrdiff_t offset[4] = {0, stride, 2 * stride, 3 * stride};
  __m256i c[4];      // rows i and i + 4
  __m256i right[4];  // their columns 1..8
  for (int i = 0; i < 4; ++i) {
    // Sixteen bytes of each row: the block's and the first of the next block's.
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + offset[i]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + offset[i])), 1);
    c[i] = _mm256_unpacklo_epi8(bytes, _mm256_setzero_si256());
    right[i] = _mm256_unpacklo_epi8(_mm256_srli_si256(bytes, 1), _mm256_setzero_si256());
  }
  // Row -1 and row 8 in the low halves.
  const __m256i top = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper - stride)));
  const __m256i bottom = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * stride)));
  // Column -1 as FirstColumn orders column 0.
  auto leftOf = [&](const std::uint8_t* base) {
    __m128i column = _mm_insert_epi8(_mm_setzero_si128(), base[offset[0] - 1], 14);
    column = _mm_insert_epi8(column, base[offset[1] - 1], 12);
    column = _mm_insert_epi8(column, base[offset[2] - 1], 10);
    return _mm_insert_epi8(column, base[offset[3] - 1], 8);
  };
  const __m256i leftColumn = _mm256_inserti128_si256(_mm256_castsi128_si256(leftOf(upper)), leftOf(lower), 1);
  const __m256i scale = _mm256_set1_epi16(256);
  for (int pass = 0; pass < kPasses; ++pass) {
    const bool last = pass + 1 == kPasses;
    const __m256i above = _mm256_permute2x128_si256(top, c[3], 0x20);     // rows -1 and 3
    const __m256i below = _mm256_permute2x128_si256(c[0], bottom, 0x21);  // rows 4 and 8
    __m256i gapLeft = Term<kEdge>(leftColumn, FirstColumn(c), cap, k);    // columns -1|0, row i in lane 7 - i
    __m256i gapAbove = Term<kEdge>(above, c[0], cap, k);                  // rows -1|0 and 3|4
    for (int i = 0; i < 4; ++i) {
      const __m256i gapBelow = Term<kEdge>(c[i], i < 3 ? c[i + 1] : below, cap, k);
      if (pass > 0) right[i] = _mm256_blend_epi16(_mm256_alignr_epi8(c[i], c[i], 2), right[i], 0x80);
      const __m256i gapRight = Term<kEdge>(c[i], right[i], cap, k);  // columns x|x + 1
      // Columns x - 1|x: gapLeft of row i in lane 0, then the right gaps of lanes 0..6.
      const __m256i gapsLeft = _mm256_alignr_epi8(gapRight, gapLeft, 14);
      gapLeft = _mm256_slli_si256(gapLeft, 2);  // the next row's into lane 7
      const __m256i sum = _mm256_add_epi16(_mm256_sub_epi16(gapBelow, gapAbove), _mm256_sub_epi16(gapRight, gapsLeft));
      // (sum + 64) >> 7 as the rounded high half of sum * 256.
      const __m256i out = _mm256_add_epi16(c[i], _mm256_mulhrs_epi16(sum, scale));
      c[i] = last ? out : _mm256_max_epi16(_mm256_min_epi16(out, _mm256_set1_epi16(255)), _mm256_setzero_si256());
      gapAbove = gapBelow;
    }
  }
  for (int i = 0; i < 4; i += 2) {
    const __m256i packed = _mm256_packus_epi16(c[i], c[i + 1]);  // halves: rows i, i + 1 and i + 4, i + 5
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + offset[i]), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(block + offset[i + 1]), _mm_castsi128_ps(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lower + offset[i]), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lower + offset[i + 1]), _mm_castsi128_ps(high));
  }
}

// The chosen blocks of each run of 32 are found from a mask of their choices; a block is
// deringed in a call of its own (so that its row addresses stay in registers), of the routine
// for its choice.
template <bool kEdge>
void DeringChosen(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, int blocks,
                  const DeringConstants& k) {
  using BlockFn = void (*)(std::uint8_t*, std::ptrdiff_t, const DeringConstants&);
  static constexpr BlockFn kBlock[4] = {nullptr, DeringBlock<kEdge, kDeringMild>, DeringBlock<kEdge, kDeringStrong>,
                                        DeringBlock<kEdge, kDeringStrongThrice>};
  for (int first = 0; first < blocks; first += 32) {
    std::uint32_t chosen = 0;
    if (first + 32 <= blocks) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(choices + first));
      chosen = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_setzero_si256())));
    } else {
      for (int i = 0; first + i < blocks; ++i) chosen |= static_cast<std::uint32_t>(choices[first + i] != 0) << i;
    }
    while (chosen != 0) {
      const int bx = first + std::countr_zero(chosen);
      chosen &= chosen - 1;
      kBlock[choices[bx] & 3](row + 8 * bx, stride, k);
    }
  }
}

}  // namespace

void DeringRowAvx2(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                   std::int32_t strength, std::int32_t edgeWeight) {
  const DeringConstants k{_mm256_set1_epi16(static_cast<short>(strength + 32)),
                          _mm256_set1_epi16(static_cast<short>(strength + 96)),
                          _mm256_set1_epi16(static_cast<short>(edgeWeight)),
                          _mm256_set1_epi16(static_cast<short>(std::min(3 * strength, 24))),
                          _mm256_set1_epi16(static_cast<short>(std::min(3 * strength, 32)))};
  if (edgeWeight != 0) {
    DeringChosen<true>(row, stride, choices, blocks, k);
  } else {
    DeringChosen<false>(row, stride, choices, blocks, k);
  }
}

}  // namespace vp6
