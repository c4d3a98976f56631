// The deringing of a block row at the AVX2 level. A block is held as four registers of 16-bit
// lanes, rows i and i + 4 in the two halves of register i, so that the rows above and below a
// register's rows are the registers beside it. The weighted difference across the gap between
// two rows serves both of them (once with each sign), so a pass weighs nine row gaps in five
// registers instead of sixteen neighbours of rows, and the gaps between columns likewise. A
// block's three strong passes keep it in registers between passes, and the constants are set
// once per row. Results equal the reference bit for bit.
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
  __m256i scale;       // 256
  __m256i maxPixel;    // 255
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

// Column -1 of a block as FirstColumn orders column 0, loaded byte by byte: a wider load would take
// in bytes of narrower stores still in flight (the block to the left may have been deringed just
// before) and wait for them.
inline __m256i LoadLeftColumn(const std::uint8_t* block, std::ptrdiff_t stride) {
  auto leftOf = [stride](const std::uint8_t* base) {
    __m128i column = _mm_insert_epi8(_mm_setzero_si128(), base[-1], 14);
    column = _mm_insert_epi8(column, base[stride - 1], 12);
    column = _mm_insert_epi8(column, base[2 * stride - 1], 10);
    return _mm_insert_epi8(column, base[3 * stride - 1], 8);
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(leftOf(block)), leftOf(block + 4 * stride), 1);
}

// The passes of one block, given its column -1 (as LoadLeftColumn orders it); returns its new
// column 7 in the same order, the column -1 of the block to its right. The right column comes
// with the sixteen bytes of each row from column 0, which nothing stores until this block's
// passes end. The weighted differences across the gaps between columns x and x + 1 serve both
// columns too: those to the left of columns 1..7 are the ones to the right of columns 0..6 with
// the other sign, so only the gap left of column 0 is weighed apart, for all eight rows at once.
template <bool kEdge, std::uint8_t kChoice>
[[gnu::always_inline]] inline __m256i DeringBlock(std::uint8_t* block, std::ptrdiff_t stride, __m256i leftColumn,
                                                  const DeringConstants& k) {
  constexpr int kPasses = kChoice == kDeringStrongThrice ? 3 : 1;
  const __m256i cap = kChoice == kDeringMild ? k.mildCap : k.strongCap;
  // Row y at upper + offset[y] and row y + 4 at lower + offset[y] (y = 0..3).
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
      const __m256i out = _mm256_add_epi16(c[i], _mm256_mulhrs_epi16(sum, k.scale));
      c[i] = last ? out : _mm256_max_epi16(_mm256_min_epi16(out, k.maxPixel), _mm256_setzero_si256());
      gapAbove = gapBelow;
    }
  }
  __m256i packed[2];  // halves: rows 2j, 2j + 1 and 2j + 4, 2j + 5
  for (int j = 0; j < 2; ++j) {
    packed[j] = _mm256_packus_epi16(c[2 * j], c[2 * j + 1]);
    const __m128i low = _mm256_castsi256_si128(packed[j]);
    const __m128i high = _mm256_extracti128_si256(packed[j], 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + offset[2 * j]), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(block + offset[2 * j + 1]), _mm_castsi128_ps(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lower + offset[2 * j]), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lower + offset[2 * j + 1]), _mm_castsi128_ps(high));
  }
  // The stored column 7, row i in lane 7 - i of each half: bytes 7 and 15 of the packed rows.
  const __m256i rows01 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1,  //
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1);
  const __m256i rows23 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1, -1, -1, -1, -1,  //
                                          -1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1, -1, -1, -1, -1);
  return _mm256_or_si256(_mm256_shuffle_epi8(packed[0], rows01), _mm256_shuffle_epi8(packed[1], rows23));
}

// The new column 7 of block next - 1, the column -1 of block next.
struct DeringCarry {
  __m256i column;
  int next;
};

// The choices of blocks first..first + 31, none beyond the row's blocks.
inline __m256i LoadChoices(const std::uint8_t* choices, int first, int blocks) {
  if (first + 32 <= blocks) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(choices + first));
  alignas(32) std::uint8_t rest[32] = {};
  std::copy(choices + first, choices + blocks, rest);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(rest));
}

// Derings the blocks of choice kChoice from block first on, up to the first block of another
// choice (other than none), whose index it returns (or one at or after blocks). A block whose left
// neighbour was deringed just before takes that one's new column 7 from registers as its column
// -1; the others load it.
template <bool kEdge, std::uint8_t kChoice>
int DeringFrom(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, int first, int blocks,
               const DeringConstants& k, DeringCarry& carry) {
  __m256i column = carry.column;
  int next = carry.next;
  for (; first < blocks; first += 32) {
    const __m256i c = LoadChoices(choices, first, blocks);
    const auto same = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(kChoice)))));
    const std::uint32_t other =
        ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_setzero_si256()))) & ~same;
    std::uint32_t chosen = other == 0 ? same : same & ((std::uint32_t{1} << std::countr_zero(other)) - 1);
    while (chosen != 0) {
      const int bx = first + std::countr_zero(chosen);
      chosen &= chosen - 1;
      std::uint8_t* block = row + 8 * bx;
      const __m256i left = bx == next ? column : LoadLeftColumn(block, stride);
      column = DeringBlock<kEdge, kChoice>(block, stride, left, k);
      next = bx + 1;
    }
    if (other != 0) {
      first += std::countr_zero(other);
      break;
    }
  }
  carry = {column, next};
  return first;
}

// Each stretch of blocks of one choice (with unchosen ones between them) is deringed in a call of
// its own (so that its row addresses and constants stay in registers), of the routine for its
// choice.
template <bool kEdge>
void DeringChosen(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, int blocks,
                  const DeringConstants& k) {
  using FromFn =
      int (*)(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, int, int, const DeringConstants&, DeringCarry&);
  // An unchosen first block starts a stretch of mild ones.
  static constexpr FromFn kFrom[4] = {DeringFrom<kEdge, kDeringMild>, DeringFrom<kEdge, kDeringMild>,
                                      DeringFrom<kEdge, kDeringStrong>, DeringFrom<kEdge, kDeringStrongThrice>};
  DeringCarry carry{_mm256_setzero_si256(), -1};
  for (int first = 0; first < blocks;) first = kFrom[choices[first] & 3](row, stride, choices, first, blocks, k, carry);
}

}  // namespace

void DeringRowAvx2(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                   std::int32_t strength, std::int32_t edgeWeight) {
  const DeringConstants k{_mm256_set1_epi16(static_cast<short>(strength + 32)),
                          _mm256_set1_epi16(static_cast<short>(strength + 96)),
                          _mm256_set1_epi16(static_cast<short>(edgeWeight)),
                          _mm256_set1_epi16(static_cast<short>(std::min(3 * strength, 24))),
                          _mm256_set1_epi16(static_cast<short>(std::min(3 * strength, 32))),
                          _mm256_set1_epi16(256),
                          _mm256_set1_epi16(255)};
  if (edgeWeight != 0) {
    DeringChosen<true>(row, stride, choices, blocks, k);
  } else {
    DeringChosen<false>(row, stride, choices, blocks, k);
  }
}

}  // namespace vp6
