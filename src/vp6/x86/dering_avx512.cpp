// The deringing of a block row at the AVX-512 level: four blocks at a time, one in each 128-bit
// lane, a register per block row of the four. A block reads its left neighbour's new column 7,
// and that column does not depend on the neighbour's own column -1 (three passes carry a change
// three columns in, not eight), so the order matters only inside a run of chosen neighbours, and
// there only through that column. The chosen blocks of a row are cut into four ranges, one per
// lane, that are deringed side by side, each lane handing its block's new column 7 to the next
// block of its range in registers. As in the AVX2 version, the weighted difference across the
// gap between two rows or two columns serves both of them (once with each sign), and only the
// gap left of column 0 is weighed apart, for the eight rows of the four blocks at once. Results
// equal the reference bit for bit.
#include "common/avx512_intrinsics.h"  // first: it includes <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vp6/x86/dsp_x86.h"

namespace vp6 {
namespace {

struct DeringConstants {
  __m512i base;        // g + 32
  __m512i edgeLimit;   // g + 96
  __m512i edgeWeight;  // c
  __m512i mildCap;     // min(3g, 24)
  __m512i strongCap;   // min(3g, 32)
  __m512i scale;       // 256
  __m512i maxPixel;    // 255
};

// The weighted difference w(|n - p|) * (n - p) of each pixel p with one neighbour n (see the
// AVX2 version for why the cap of 2|n - p| and, with c = 0, the edge test can go).
template <bool kEdge>
inline __m512i Term(__m512i p, __m512i n, __m512i cap, const DeringConstants& k) {
  const __m512i diff = _mm512_sub_epi16(n, p);  // [-255, 255]
  const __m512i magnitude = _mm512_abs_epi16(diff);
  const __m512i twice = _mm512_add_epi16(magnitude, magnitude);
  __m512i weight = _mm512_min_epi16(_mm512_subs_epu16(k.base, twice), cap);
  if constexpr (kEdge)
    weight = _mm512_mask_mov_epi16(weight, _mm512_cmpgt_epi16_mask(twice, k.edgeLimit), k.edgeWeight);
  return _mm512_mullo_epi16(weight, diff);  // [-8160, 8160]
}

// The two 64-bit halves of each lane whose bit is set in lanes (bits 0..3).
inline __mmask8 LaneHalves(unsigned lanes) {
  static constexpr std::uint8_t kHalves[16] = {0x00, 0x03, 0x0c, 0x0f, 0x30, 0x33, 0x3c, 0x3f,
                                               0xc0, 0xc3, 0xcc, 0xcf, 0xf0, 0xf3, 0xfc, 0xff};
  return kHalves[lanes & 15];
}

// The same byte shuffle in every lane.
inline __m512i LaneShuffle(__m128i control) { return _mm512_broadcast_i32x4(control); }

// Column 0 of the eight rows r[0..7], row i in word 7 - i of each lane.
inline __m512i FirstColumn(const __m512i* r) {
  const __m512i rows7654 = _mm512_unpacklo_epi32(_mm512_unpacklo_epi16(r[7], r[6]), _mm512_unpacklo_epi16(r[5], r[4]));
  const __m512i rows3210 = _mm512_unpacklo_epi32(_mm512_unpacklo_epi16(r[3], r[2]), _mm512_unpacklo_epi16(r[1], r[0]));
  return _mm512_unpacklo_epi64(rows7654, rows3210);
}

// The blocks of one step, one per lane.
struct StepLanes {
  std::uint8_t* block[4];       // column 0 of its row 0
  const std::uint8_t* load[4];  // where its rows are read: column -1 for a fresh block, else column 0
  unsigned store;               // lanes whose block is stored (bits 0..3)
  unsigned fresh;               // lanes whose block starts a run or its lane's range: its column -1 comes from memory
  unsigned strong;              // lanes whose block takes strong passes
  unsigned single;              // lanes whose block takes one pass when others take three
  unsigned patch;               // lanes whose block reads its column 8 from saved instead of memory
  std::uint64_t saved[4];       // that column as it was before the segment, row i in byte i
};

// Sixteen bytes of one row of each lane's block, from its load address plus offset.
inline __m512i LoadRow(const StepLanes& s, std::ptrdiff_t offset) {
  __m512i row = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.load[0] + offset)));
  row = _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.load[1] + offset)), 1);
  row = _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.load[2] + offset)), 2);
  return _mm512_inserti32x4(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.load[3] + offset)), 3);
}

// Rows 2j and 2j + 1 of lane kLane's block, as packed (the lane's low and high eight bytes).
template <int kLane>
inline void StoreLane(const StepLanes& s, std::ptrdiff_t stride, const __m512i* packed) {
  if (!(s.store & (1u << kLane))) return;
  std::uint8_t* block = s.block[kLane];
  for (int j = 0; j < 4; ++j) {
    const __m128i rows = _mm512_extracti32x4_epi32(packed[j], kLane);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 2 * j * stride), rows);
    _mm_storeh_pi(reinterpret_cast<__m64*>(block + (2 * j + 1) * stride), _mm_castsi128_ps(rows));
  }
}

// The passes of the step's four blocks, given the new column 7 of each lane's previous block
// (row i in word 7 - i of the lane, as FirstColumn orders column 0), which is the column -1 of
// a block that is not fresh; stores the blocks of s.store and returns the new columns 7.
template <bool kEdge, int kPasses>
[[gnu::always_inline]] inline __m512i DeringStep(const StepLanes& s, std::ptrdiff_t stride, __m512i carry,
                                                 const DeringConstants& k) {
  const __mmask8 fresh = LaneHalves(s.fresh);
  // Words 0..7 of a lane from bytes 0..7 (the row loaded from column 0) or 1..8 (from column
  // -1); their right neighbours one byte on.
  const __m512i toColumns =
      _mm512_mask_blend_epi64(fresh, LaneShuffle(_mm_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1)),
                              LaneShuffle(_mm_setr_epi8(1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1)));
  const __m512i toRight =
      _mm512_mask_blend_epi64(fresh, LaneShuffle(_mm_setr_epi8(1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1)),
                              LaneShuffle(_mm_setr_epi8(2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1, 9, -1)));
  const __m512i cap = _mm512_mask_blend_epi64(LaneHalves(s.strong), k.mildCap, k.strongCap);
  __m512i bytes[8];
  __m512i c[8];      // rows 0..7
  __m512i right[8];  // their columns 1..8
  for (int i = 0; i < 8; ++i) bytes[i] = LoadRow(s, i * stride);
  for (unsigned lanes = s.patch; lanes != 0; lanes &= lanes - 1) {
    const int lane = std::countr_zero(lanes);
    const int column8 = 16 * lane + 8 + ((s.fresh >> lane) & 1);  // its byte in the register
    for (int i = 0; i < 8; ++i) {
      bytes[i] = _mm512_mask_set1_epi8(bytes[i], __mmask64{1} << column8, static_cast<char>(s.saved[lane] >> (8 * i)));
    }
  }
  for (int i = 0; i < 8; ++i) {
    c[i] = _mm512_shuffle_epi8(bytes[i], toColumns);
    right[i] = _mm512_shuffle_epi8(bytes[i], toRight);
  }
  const __m512i top = _mm512_shuffle_epi8(LoadRow(s, -stride), toColumns);
  const __m512i bottom = _mm512_shuffle_epi8(LoadRow(s, 8 * stride), toColumns);
  // Bytes 0 and 1 of the eight rows, row i in byte 7 - i and 15 - i of each lane: columns -1
  // and 0 where the row was loaded from column -1, else columns 0 and 1.
  const __m512i gathered = _mm512_unpacklo_epi32(
      _mm512_unpacklo_epi16(_mm512_unpacklo_epi8(bytes[7], bytes[6]), _mm512_unpacklo_epi8(bytes[5], bytes[4])),
      _mm512_unpacklo_epi16(_mm512_unpacklo_epi8(bytes[3], bytes[2]), _mm512_unpacklo_epi8(bytes[1], bytes[0])));
  const __m512i byte0 = _mm512_unpacklo_epi8(gathered, _mm512_setzero_si512());
  const __m512i byte1 = _mm512_unpackhi_epi8(gathered, _mm512_setzero_si512());
  const __m512i leftColumn = _mm512_mask_blend_epi64(fresh, carry, byte0);
  __m512i firstColumn = _mm512_mask_blend_epi64(fresh, byte0, byte1);
  [[maybe_unused]] __m512i once[kPasses > 1 ? 8 : 1];  // after the first pass, for the lanes that take one
  for (int pass = 0; pass < kPasses; ++pass) {
    const bool last = pass + 1 == kPasses;
    if (pass > 0) firstColumn = FirstColumn(c);
    __m512i gapLeft = Term<kEdge>(leftColumn, firstColumn, cap, k);  // columns -1|0, row i in word 7 - i
    __m512i gapAbove = Term<kEdge>(top, c[0], cap, k);
    for (int i = 0; i < 8; ++i) {
      const __m512i gapBelow = Term<kEdge>(c[i], i < 7 ? c[i + 1] : bottom, cap, k);
      // Columns 1..7 shifted down, column 8 as it was.
      if (pass > 0) right[i] = _mm512_mask_blend_epi16(0x80808080u, _mm512_alignr_epi8(c[i], c[i], 2), right[i]);
      const __m512i gapRight = Term<kEdge>(c[i], right[i], cap, k);  // columns x|x + 1
      // Columns x - 1|x: gapLeft of row i in word 0, then the right gaps of words 0..6.
      const __m512i gapsLeft = _mm512_alignr_epi8(gapRight, gapLeft, 14);
      gapLeft = _mm512_bslli_epi128(gapLeft, 2);  // the next row's into word 7
      const __m512i sum = _mm512_add_epi16(_mm512_sub_epi16(gapBelow, gapAbove), _mm512_sub_epi16(gapRight, gapsLeft));
      // (sum + 64) >> 7 as the rounded high half of sum * 256.
      const __m512i out = _mm512_add_epi16(c[i], _mm512_mulhrs_epi16(sum, k.scale));
      c[i] = last ? out : _mm512_max_epi16(_mm512_min_epi16(out, k.maxPixel), _mm512_setzero_si512());
      gapAbove = gapBelow;
    }
    if constexpr (kPasses > 1) {
      if (pass == 0) std::copy_n(c, 8, once);
    }
  }
  if (kPasses > 1 && s.single != 0) {
    const __mmask8 single = LaneHalves(s.single);
    for (int i = 0; i < 8; ++i) c[i] = _mm512_mask_blend_epi64(single, c[i], once[i]);
  }
  __m512i packed[4];  // lanes: rows 2j, 2j + 1 of their block
  for (int j = 0; j < 4; ++j) packed[j] = _mm512_packus_epi16(c[2 * j], c[2 * j + 1]);
  StoreLane<0>(s, stride, packed);
  StoreLane<1>(s, stride, packed);
  StoreLane<2>(s, stride, packed);
  StoreLane<3>(s, stride, packed);
  // The stored column 7, row i in word 7 - i of each lane: bytes 7 and 15 of the packed rows.
  const __m512i rows01 = LaneShuffle(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1));
  const __m512i rows23 = LaneShuffle(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 15, -1, 7, -1, -1, -1, -1, -1));
  const __m512i rows45 = LaneShuffle(_mm_setr_epi8(-1, -1, -1, -1, 15, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m512i rows67 = LaneShuffle(_mm_setr_epi8(15, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  return _mm512_ternarylogic_epi64(
      _mm512_or_si512(_mm512_shuffle_epi8(packed[0], rows01), _mm512_shuffle_epi8(packed[1], rows23)),
      _mm512_shuffle_epi8(packed[2], rows45), _mm512_shuffle_epi8(packed[3], rows67), 0xfe);
}

// At most this many blocks are deringed in one go.
constexpr int kSegment = 128;
// With fewer chosen blocks than this a segment goes to the AVX2 version.
constexpr int kFewChosen = 8;

// Derings blocks 0..blocks - 1 (at most kSegment). The chosen blocks, in order, are cut into four
// ranges of as many blocks, one per lane, all taken in the same steps. Where a range starts in
// the middle of a run, its lane first derings the last block of the range before without storing
// it, for its new column 7 (which does not depend on that block's column -1); that block's own
// lane reads its column 8 from a copy made before the first step, since by its last step the
// lane of the next range has changed it. kMixed: some blocks take strong passes.
template <bool kEdge, bool kMixed>
void DeringLanes(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, const std::int32_t* chosen,
                 int count, const DeringConstants& k) {
  // Per chosen block: its byte offset, and that of its loads (one less where it starts a run).
  std::int32_t blockOffset[kSegment + 16];
  std::int32_t loadOffset[kSegment + 16];
  for (int e = 0; e < count; e += 16) {
    const __m512i block = _mm512_loadu_si512(chosen + e);
    const __m512i before = _mm512_loadu_si512(chosen + e - 1);
    const __mmask16 starts = _mm512_cmpneq_epi32_mask(_mm512_add_epi32(before, _mm512_set1_epi32(1)), block);
    const __m512i offset = _mm512_slli_epi32(block, 3);
    _mm512_storeu_si512(blockOffset + e, offset);
    _mm512_storeu_si512(loadOffset + e, _mm512_mask_sub_epi32(offset, starts, offset, _mm512_set1_epi32(1)));
  }
  StepLanes s;
  int first[4], end[4];  // each lane's entries
  int patchStep[4] = {-1, -1, -1, -1};
  unsigned dry = 0;  // lanes whose first block is only read
  for (int j = 0; j < 4; ++j) {
    first[j] = j * count / 4;
    end[j] = (j + 1) * count / 4;
  }
  for (int j = 1; j < 4; ++j) {
    const int f = first[j];
    if (chosen[f] != chosen[f - 1] + 1) continue;
    dry |= 1u << j;
    --first[j];
    // Column 0 of the range's first block, which the lane before reads at its last block.
    const std::uint8_t* column = row + 8 * chosen[f];
    std::uint64_t saved = 0;
    for (int i = 0; i < 8; ++i) saved |= std::uint64_t{column[i * stride]} << (8 * i);
    s.saved[j - 1] = saved;
    patchStep[j - 1] = end[j - 1] - 1 - first[j - 1];
  }
  int steps = 0, longest = 0;
  for (int j = 0; j < 4; ++j) {
    if (end[j] - first[j] > steps) {
      steps = end[j] - first[j];
      longest = j;
    }
  }
  __m512i carry = _mm512_setzero_si512();
  for (int t = 0; t < steps; ++t) {
    unsigned active = 0, fresh = 0, patch = 0;
    for (int j = 0; j < 4; ++j) {
      int e = first[j] + t;
      const bool has = e < end[j];
      active |= (has ? 1u : 0u) << j;
      patch |= (t == patchStep[j] ? 1u : 0u) << j;
      if (!has) e = first[longest] + t;  // a lane without a block repeats the lane with the most
      const int blockAt = blockOffset[e];
      const int loadAt = t == 0 ? blockAt - 1 : loadOffset[e];
      fresh |= (blockAt != loadAt ? 1u : 0u) << j;
      s.block[j] = row + blockAt;
      s.load[j] = row + loadAt;
    }
    s.store = active & ~(t == 0 ? dry : 0u);
    s.fresh = fresh;
    s.patch = patch;
    if constexpr (kMixed) {
      unsigned strong = 0, thrice = 0;
      for (int j = 0; j < 4; ++j) {
        const std::uint8_t choice = choices[(s.block[j] - row) >> 3];
        strong |= (choice >= kDeringStrong ? 1u : 0u) << j;
        thrice |= (choice == kDeringStrongThrice ? 1u : 0u) << j;
      }
      s.strong = strong;
      s.single = ~thrice & 15u;
      carry = thrice != 0 ? DeringStep<kEdge, 3>(s, stride, carry, k) : DeringStep<kEdge, 1>(s, stride, carry, k);
    } else {
      s.strong = 0;
      s.single = 15u;
      carry = DeringStep<kEdge, 1>(s, stride, carry, k);
    }
  }
}

// Derings blocks 0..blocks - 1, kSegment at a time; a segment with few chosen blocks goes to the
// AVX2 version.
template <bool kEdge>
void DeringChosen(std::uint8_t* row, std::ptrdiff_t stride, const std::uint8_t* choices, int blocks, int strength,
                  int edgeWeight, const DeringConstants& k) {
  const __m512i upTo16 = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int segment = 0; segment < blocks; segment += kSegment) {
    const int n = std::min(kSegment, blocks - segment);
    // The chosen blocks from entry 1 on, entry 0 no block's left neighbour.
    std::int32_t chosen[1 + kSegment + 16];
    chosen[0] = -2;
    int count = 0;
    bool mixed = false;  // any block above mild
    for (int base = 0; base < n; base += 16) {
      const __m128i c =
          _mm_maskz_loadu_epi8(static_cast<__mmask16>((1u << std::min(16, n - base)) - 1), choices + segment + base);
      const __mmask16 any = _mm_test_epi8_mask(c, c);
      mixed |= _mm_cmpgt_epu8_mask(c, _mm_set1_epi8(static_cast<char>(kDeringMild))) != 0;
      _mm512_storeu_si512(chosen + 1 + count,
                          _mm512_maskz_compress_epi32(any, _mm512_add_epi32(upTo16, _mm512_set1_epi32(base))));
      count += std::popcount(static_cast<unsigned>(any));
    }
    std::uint8_t* segmentRow = row + 8 * segment;
    if (count < kFewChosen) {
      if (count > 0)
        DeringRowAvx2(segmentRow, static_cast<std::int32_t>(stride), choices + segment, n, strength, edgeWeight);
    } else if (mixed) {
      DeringLanes<kEdge, true>(segmentRow, stride, choices + segment, chosen + 1, count, k);
    } else {
      DeringLanes<kEdge, false>(segmentRow, stride, choices + segment, chosen + 1, count, k);
    }
  }
}

}  // namespace

void DeringRowAvx512(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                     std::int32_t strength, std::int32_t edgeWeight) {
  const DeringConstants k{_mm512_set1_epi16(static_cast<short>(strength + 32)),
                          _mm512_set1_epi16(static_cast<short>(strength + 96)),
                          _mm512_set1_epi16(static_cast<short>(edgeWeight)),
                          _mm512_set1_epi16(static_cast<short>(std::min(3 * strength, 24))),
                          _mm512_set1_epi16(static_cast<short>(std::min(3 * strength, 32))),
                          _mm512_set1_epi16(256),
                          _mm512_set1_epi16(255)};
  if (edgeWeight != 0) {
    DeringChosen<true>(row, stride, choices, blocks, strength, edgeWeight, k);
  } else {
    DeringChosen<false>(row, stride, choices, blocks, strength, edgeWeight, k);
  }
}

}  // namespace vp6
