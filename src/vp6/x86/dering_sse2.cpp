// The deringing of a block row at the SSE2 level: one row of a block per register of eight
// 16-bit lanes. The weighted difference across the gap between two rows serves both of them
// (once with each sign), so a pass weighs nine row gaps instead of sixteen neighbours of rows. A
// block's three strong passes keep it in registers between passes, and the constants are set
// once per row. Results equal the reference bit for bit.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vp6/x86/dsp_x86.h"

namespace vp6 {
namespace {

struct DeringConstants {
  __m128i base;        // g + 32
  __m128i edgeLimit;   // g + 96
  __m128i edgeWeight;  // c
  __m128i mildCap;     // min(3g, 24)
  __m128i strongCap;   // min(3g, 32)
};

// The weighted difference w(|n - p|) * (n - p) of each pixel p with one neighbour n (see the
// AVX2 version for why the cap of 2|n - p| and, with c = 0, the edge test can go).
template <bool kEdge>
inline __m128i Term(__m128i p, __m128i n, __m128i cap, const DeringConstants& k) {
  const __m128i diff = _mm_sub_epi16(n, p);  // [-255, 255]
  const __m128i magnitude = _mm_max_epi16(diff, _mm_sub_epi16(_mm_setzero_si128(), diff));
  const __m128i twice = _mm_add_epi16(magnitude, magnitude);
  __m128i weight = _mm_min_epi16(_mm_subs_epu16(k.base, twice), cap);
  if constexpr (kEdge) weight = _mm_or_si128(weight, _mm_and_si128(_mm_cmpgt_epi16(twice, k.edgeLimit), k.edgeWeight));
  return _mm_mullo_epi16(weight, diff);  // [-8160, 8160]
}

inline __m128i Load8(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Column 0 of rows 0..7 (r[1..8]) in lanes 0..7.
inline __m128i FirstColumn(const __m128i* r) {
  const __m128i rows01 = _mm_unpacklo_epi16(r[1], r[2]), rows23 = _mm_unpacklo_epi16(r[3], r[4]);
  const __m128i rows45 = _mm_unpacklo_epi16(r[5], r[6]), rows67 = _mm_unpacklo_epi16(r[7], r[8]);
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(rows01, rows23), _mm_unpacklo_epi32(rows45, rows67));
}

// The passes of one block; its ring is loaded as in the AVX2 version, and as there the gaps left
// of columns 1..7 are the right gaps of columns 0..6, with the gap left of column 0 weighed for
// the eight rows in one register.
template <bool kEdge, std::uint8_t kChoice>
void DeringBlock(std::uint8_t* block, std::ptrdiff_t stride, const DeringConstants& k) {
  constexpr int kPasses = kChoice == kDeringStrongThrice ? 3 : 1;
  const __m128i cap = kChoice == kDeringMild ? k.mildCap : k.strongCap;
  __m128i r[10];  // rows -1..8
  for (int y = 0; y < 10; ++y) r[y] = Load8(block + (y - 1) * stride);
  __m128i leftColumn = _mm_cvtsi32_si128(block[-1]);  // column -1 of rows 0..7 in lanes 0..7
  leftColumn = _mm_insert_epi16(leftColumn, block[stride - 1], 1);
  leftColumn = _mm_insert_epi16(leftColumn, block[2 * stride - 1], 2);
  leftColumn = _mm_insert_epi16(leftColumn, block[3 * stride - 1], 3);
  leftColumn = _mm_insert_epi16(leftColumn, block[4 * stride - 1], 4);
  leftColumn = _mm_insert_epi16(leftColumn, block[5 * stride - 1], 5);
  leftColumn = _mm_insert_epi16(leftColumn, block[6 * stride - 1], 6);
  leftColumn = _mm_insert_epi16(leftColumn, block[7 * stride - 1], 7);
  const __m128i firstLane = _mm_cvtsi32_si128(0xffff);
  for (int pass = 0; pass < kPasses; ++pass) {
    const bool last = pass + 1 == kPasses;
    __m128i gapLeft = Term<kEdge>(leftColumn, FirstColumn(r), cap, k);  // row y's in lane y
    __m128i gapAbove = Term<kEdge>(r[0], r[1], cap, k);
    for (int y = 0; y < 8; ++y) {
      const std::uint8_t* row = block + y * stride;
      const __m128i p = r[y + 1];
      const __m128i gapBelow = Term<kEdge>(p, r[y + 2], cap, k);
      const __m128i right =
          pass == 0 ? Load8(row + 1) : _mm_or_si128(_mm_srli_si128(p, 2), _mm_slli_si128(Load8(row + 8), 14));
      const __m128i gapRight = Term<kEdge>(p, right, cap, k);
      const __m128i gapsLeft = _mm_or_si128(_mm_slli_si128(gapRight, 2), _mm_and_si128(gapLeft, firstLane));
      gapLeft = _mm_srli_si128(gapLeft, 2);  // the next row's into lane 0
      const __m128i sum = _mm_add_epi16(_mm_sub_epi16(gapBelow, gapAbove), _mm_sub_epi16(gapRight, gapsLeft));
      const __m128i out = _mm_add_epi16(p, _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(64)), 7));
      r[y + 1] = last ? out : _mm_max_epi16(_mm_min_epi16(out, _mm_set1_epi16(255)), _mm_setzero_si128());
      gapAbove = gapBelow;
    }
  }
  for (int y = 0; y < 8; y += 2) {
    const __m128i packed = _mm_packus_epi16(r[y + 1], r[y + 2]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + y * stride), packed);
    _mm_storeh_pi(reinterpret_cast<__m64*>(block + (y + 1) * stride), _mm_castsi128_ps(packed));
  }
}

// Each chosen block in a call of its own, of the routine for its choice.
template <bool kEdge>
void DeringChosen(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, int blocks,
                  const DeringConstants& k) {
  using BlockFn = void (*)(std::uint8_t*, std::ptrdiff_t, const DeringConstants&);
  static constexpr BlockFn kBlock[4] = {nullptr, DeringBlock<kEdge, kDeringMild>, DeringBlock<kEdge, kDeringStrong>,
                                        DeringBlock<kEdge, kDeringStrongThrice>};
  for (int bx = 0; bx < blocks; ++bx) {
    if (choices[bx] != kDeringNone) kBlock[choices[bx] & 3](row + 8 * bx, stride, k);
  }
}

}  // namespace

void DeringRowSse2(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                   std::int32_t strength, std::int32_t edgeWeight) {
  const DeringConstants k{
      _mm_set1_epi16(static_cast<short>(strength + 32)), _mm_set1_epi16(static_cast<short>(strength + 96)),
      _mm_set1_epi16(static_cast<short>(edgeWeight)), _mm_set1_epi16(static_cast<short>(std::min(3 * strength, 24))),
      _mm_set1_epi16(static_cast<short>(std::min(3 * strength, 32)))};
  if (edgeWeight != 0) {
    DeringChosen<true>(row, stride, choices, blocks, k);
  } else {
    DeringChosen<false>(row, stride, choices, blocks, k);
  }
}

}  // namespace vp6
