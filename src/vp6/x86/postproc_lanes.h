#pragma once
// The lane arithmetic of the SIMD post-processing filters, written once over a vector type V
// that each SIMD file defines for itself (SSE2 with eight 16-bit lanes, AVX2 with sixteen):
//   V::Vec; Add, Sub, Min, Max (signed 16-bit), And, AndNot(m, a) = a & ~m, Or, Xor;
//   Shr<n> (arithmetic), Shl<n>; Lt(a, b) and Gt(a, b) as V::Mask (all-ones lanes of a Vec, or a
//   mask register), And of two masks; Select(m, a, b) = m ? a : b;
//   AbsDiff(a, b) = |a - b|; Mul (low 16 bits); Set(int16) and Zero(); and, within each 128-bit
//   half, UnpackLo8/Hi8/Lo16/Hi16/Lo32/Hi32/Hi64, Shuffle32<order> and PackUs16 (unsigned
//   saturation).
// Each file's V lives in its own anonymous namespace, so these templates are instantiated
// separately in each file and never shared between files built for different instruction sets.
#include <emmintrin.h>
#include <smmintrin.h>

#include <cstdint>

#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc_routines.h"

namespace vp6::postproc_lanes {

// Eight 16-bit lanes in SSE2 instructions. Tag is a type of the using file, so that each file
// gets its own instantiation (built with its own instruction set).
template <class Tag>
struct Sse2Ops {
  using Vec = __m128i;
  using Mask = __m128i;
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  template <int kBits>
  static Vec Shr(Vec a) {
    return _mm_srai_epi16(a, kBits);
  }
  template <int kBits>
  static Vec Shl(Vec a) {
    return _mm_slli_epi16(a, kBits);
  }
  static Vec Lt(Vec a, Vec b) { return _mm_cmplt_epi16(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static Vec Select(Vec m, Vec a, Vec b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
  static Vec Mul(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  static Vec Set(short v) { return _mm_set1_epi16(v); }
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
  static Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
  static Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static Vec UnpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
  static Vec UnpackLo32(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  static Vec UnpackHi32(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  static Vec PackUs16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
  static Vec UnpackHi64(Vec a, Vec b) { return _mm_unpackhi_epi64(a, b); }
  template <int kOrder>
  static Vec Shuffle32(Vec a) {
    return _mm_shuffle_epi32(a, kOrder);
  }
};

// Eight 16-bit lanes with the SSSE3 absolute value and the SSE4.1 blend, for the files built
// for AVX2 and above (their narrow work: odd last blocks, the last block row).
template <class Tag>
struct Sse41Ops : Sse2Ops<Tag> {
  using Vec = __m128i;
  static Vec Select(Vec m, Vec a, Vec b) { return _mm_blendv_epi8(b, a, m); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
};

template <class V>
struct LineConstants {
  typename V::Vec threshold, flat, twiceLimit, four;
};

template <class V>
LineConstants<V> LineConstantsOf(const EdgeFilterPlaneDesc& p) {
  return {V::Set(static_cast<short>(p.threshold)), V::Set(static_cast<short>((3 * p.threshold) >> 2)),
          V::Set(static_cast<short>(2 * p.boundLimit)), V::Set(4)};
}

// The ten-sample filter of one line per lane: s[0..9] hold s[-5..4] (16-bit, 0..255); out[0..7]
// receive out[-4..3] (16-bit; the two corrected at the edge may leave 0..255, and the pack to
// bytes clamps them as the reference does). above and below return the summed differences on
// each side (0..1020; the activity counts each line's capped at 255, see MeasureSums). smoothed,
// when given, receives the lanes that were smoothed rather than corrected at the edge.
template <class V>
inline void FilterLines10(const typename V::Vec* s, typename V::Vec* out, typename V::Vec& above,
                          typename V::Vec& below, const LineConstants<V>& k, typename V::Mask* smoothed = nullptr) {
  using Vec = typename V::Vec;
  const Vec* c = s + 5;
  above = V::Add(V::Add(V::AbsDiff(c[-4], c[-5]), V::AbsDiff(c[-3], c[-4])),
                 V::Add(V::AbsDiff(c[-2], c[-3]), V::AbsDiff(c[-1], c[-2])));  // [0, 1020]
  below = V::Add(V::Add(V::AbsDiff(c[1], c[0]), V::AbsDiff(c[2], c[1])),
                 V::Add(V::AbsDiff(c[3], c[2]), V::AbsDiff(c[4], c[3])));
  const Vec step = V::Sub(c[0], c[-1]);
  const auto smooth = V::And(V::Lt(V::Max(above, below), k.flat), V::Lt(V::AbsDiff(step, V::Zero()), k.threshold));
  if (smoothed != nullptr) *smoothed = smooth;
  // Bounded correction: f = sign(x) * max(0, min(|x|, 2L - |x|)).
  const Vec x = V::template Shr<3>(V::Add(V::Sub(V::Add(c[-2], V::Add(step, V::Add(step, step))), c[1]), k.four));
  // x in [-128, 128]
  const Vec sign = V::template Shr<15>(x);
  const Vec ax = V::Sub(V::Xor(x, sign), sign);
  const Vec mag = V::Max(V::Min(ax, V::Sub(k.twiceLimit, ax)), V::Zero());
  const Vec f = V::Sub(V::Xor(mag, sign), sign);
  // Running-sum smoothing, h in [0, 2044]; each output is chosen as soon as it is known, which
  // keeps fewer values live.
  auto choose = [&](int i, Vec smoothedValue) {
    const Vec corrected = i == 3 ? V::Add(c[-1], f) : i == 4 ? V::Sub(c[0], f) : c[i - 4];
    out[i] = V::Select(smooth, smoothedValue, corrected);
  };
  Vec h = V::Add(V::Add(c[-1], c[-2]), V::Add(c[-4], c[-3]));
  h = V::Add(h, V::Add(V::Add(c[-5], c[-5]), V::Add(c[-5], k.four)));
  choose(0, V::template Shr<3>(V::Add(c[-4], h)));
  h = V::Add(h, V::Sub(c[0], c[-5]));
  choose(1, V::template Shr<3>(V::Add(c[-3], h)));
  h = V::Add(h, V::Sub(c[1], c[-5]));
  choose(2, V::template Shr<3>(V::Add(c[-2], h)));
  h = V::Add(h, V::Sub(c[2], c[-5]));
  choose(3, V::template Shr<3>(V::Add(c[-1], h)));
  h = V::Add(h, V::Sub(c[3], c[-4]));
  choose(4, V::template Shr<3>(V::Add(c[0], h)));
  h = V::Add(h, V::Sub(c[4], c[-3]));
  choose(5, V::template Shr<3>(V::Add(c[1], h)));
  h = V::Add(h, V::Sub(c[4], c[-2]));
  choose(6, V::template Shr<3>(V::Add(c[2], h)));
  choose(7, V::template Shr<3>(V::Add(h, V::Sub(V::Add(c[4], c[3]), c[-1]))));
}

// The activity measures of eight lines on the two sides of an edge, each line's capped at 255 (by
// the pack's unsigned saturation: they are not negative) and summed (by the byte sums of psadbw):
// the above sum in the low 64 bits, the below sum in the high 64.
template <class V>
inline __m128i MeasureSums(__m128i above, __m128i below) {
  return _mm_sad_epu8(_mm_packus_epi16(above, below), _mm_setzero_si128());
}
template <class V>
inline int LowSum(__m128i sums) {
  return _mm_cvtsi128_si32(sums);
}
template <class V>
inline int HighSum(__m128i sums) {
  return _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

// The transposes around a vertical edge, within each 128-bit half of V's registers.
// Eight rows of 16 bytes (columns base..base + 15) as sixteen column vectors of 16-bit lanes.
template <class V>
inline void RowsToColumns16(const typename V::Vec r[8], typename V::Vec* columns) {
  using Vec = typename V::Vec;
  Vec a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = V::UnpackLo8(r[2 * i], r[2 * i + 1]);      // columns 0-7, rows 2i, 2i+1
    a[2 * i + 1] = V::UnpackHi8(r[2 * i], r[2 * i + 1]);  // columns 8-15
  }
  for (int h = 0; h < 2; ++h) {
    b[4 * h + 0] = V::UnpackLo16(a[h], a[h + 2]);      // columns 8h+0..8h+3, rows 0-3
    b[4 * h + 1] = V::UnpackHi16(a[h], a[h + 2]);      // columns 8h+4..8h+7, rows 0-3
    b[4 * h + 2] = V::UnpackLo16(a[h + 4], a[h + 6]);  // rows 4-7
    b[4 * h + 3] = V::UnpackHi16(a[h + 4], a[h + 6]);
  }
  const Vec zero = V::Zero();
  for (int h = 0; h < 2; ++h) {
    for (int q = 0; q < 2; ++q) {
      const Vec lo = V::UnpackLo32(b[4 * h + q], b[4 * h + q + 2]);  // two columns, rows 0-7
      const Vec hi = V::UnpackHi32(b[4 * h + q], b[4 * h + q + 2]);
      const int col = 8 * h + 4 * q;
      columns[col + 0] = V::UnpackLo8(lo, zero);
      columns[col + 1] = V::UnpackHi8(lo, zero);
      columns[col + 2] = V::UnpackLo8(hi, zero);
      columns[col + 3] = V::UnpackHi8(hi, zero);
    }
  }
}

// Eight column vectors (16-bit lanes = rows 0-7) as bytes by row: rows[i] holds row 2i in its
// low eight bytes and row 2i + 1 in its high eight.
template <class V>
inline void ColumnsToRows8(const typename V::Vec* columns, typename V::Vec rows[4]) {
  using Vec = typename V::Vec;
  Vec t[4];
  for (int i = 0; i < 4; ++i) {
    const Vec x0 = V::PackUs16(columns[2 * i], columns[2 * i]);
    const Vec x1 = V::PackUs16(columns[2 * i + 1], columns[2 * i + 1]);
    t[i] = V::UnpackLo8(x0, x1);  // columns 2i, 2i+1 per row
  }
  const Vec u0 = V::UnpackLo16(t[0], t[1]);  // columns 0-3, rows 0-3
  const Vec u1 = V::UnpackHi16(t[0], t[1]);  // rows 4-7
  const Vec u2 = V::UnpackLo16(t[2], t[3]);  // columns 4-7, rows 0-3
  const Vec u3 = V::UnpackHi16(t[2], t[3]);
  rows[0] = V::UnpackLo32(u0, u2);
  rows[1] = V::UnpackHi32(u0, u2);
  rows[2] = V::UnpackLo32(u1, u3);
  rows[3] = V::UnpackHi32(u1, u3);
}

// Eight rows of 16 bytes at p as sixteen column vectors (V has eight 16-bit lanes).
template <class V>
inline void LoadColumns16(const std::uint8_t* p, std::int32_t stride, __m128i* columns) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * stride));
  RowsToColumns16<V>(r, columns);
}

// Eight column vectors stored as eight rows of eight bytes at p (V has eight 16-bit lanes).
template <class V>
inline void StoreColumns8(const __m128i* columns, std::uint8_t* p, std::int32_t stride) {
  __m128i rows[4];
  ColumnsToRows8<V>(columns, rows);
  for (int i = 0; i < 4; ++i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (2 * i) * stride), rows[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (2 * i + 1) * stride), _mm_srli_si128(rows[i], 8));
  }
}

// The horizontal edges of step d of block bx alone, in eight lanes: rows 8 d - 4 .. 8 d + 3 of
// the target (from row 8 d when d is 0) and the two activity measures. V has eight lanes.
template <class V>
inline void HorizontalEdgeOfBlock(const EdgeFilterPlaneDesc& p, int d, int bx, const LineConstants<V>& k) {
  const int columns = p.blockColumns;
  const int x = 8 * bx;
  __m128i s[10];
  __m128i out[8];
  __m128i above, below;
  for (int i = 0; i < 10; ++i) {
    const auto* row = reinterpret_cast<const __m128i*>(p.source + (8 * d + i - 5) * p.sourceStride + x);
    s[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(row), _mm_setzero_si128());
  }
  FilterLines10<V>(s, out, above, below, k);
  for (int i = d == 0 ? 4 : 0; i < 8; ++i) {  // rows above the picture are not written
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p.target + (8 * d + i - 4) * p.targetStride + x),
                     _mm_packus_epi16(out[i], out[i]));
  }
  const __m128i sums = MeasureSums<V>(above, below);
  if (d >= 1) p.activity[(d - 1) * columns + bx] += LowSum<V>(sums);
  if (d >= 1 || kTopBoundaryCountsActivity) p.activity[d * columns + bx] += HighSum<V>(sums);
}

// The vertical edges of block row d - 1 (d >= 1), left to right, once the horizontal edges of
// step d have been written for the whole row. Each edge reads the column that the edge before it
// wrote last; instead of loading it back from the eight-byte rows just stored (a load the
// processor cannot serve from those stores, so it waits for them), the next edge's columns are
// loaded before the stores and that one column is taken from the registers. V is a type with
// eight 16-bit lanes.
template <class V>
inline void VerticalEdgesOfRow(const EdgeFilterPlaneDesc& p, int d, const LineConstants<V>& k) {
  const int columns = p.blockColumns;
  std::uint8_t* rows = p.target + (8 * d - 8) * p.targetStride;
  __m128i a[16], b[16];
  __m128i* s = a;     // columns 8 bx - 8 .. 8 bx + 7
  __m128i* next = b;  // columns 8 bx .. 8 bx + 15
  if (columns >= 2) LoadColumns16<V>(rows, p.targetStride, s);
  for (int bx = 1; bx < columns; ++bx) {
    __m128i out[8];
    __m128i above, below;
    FilterLines10<V>(s + 3, out, above, below, k);  // columns 8 bx - 5 .. 8 bx + 4
    if (bx + 1 < columns) {
      LoadColumns16<V>(rows + 8 * bx, p.targetStride, next);
      next[3] = out[7];  // column 8 bx + 3, the one column of this edge's output the next edge reads
    }
    StoreColumns8<V>(out, rows + 8 * bx - 4, p.targetStride);  // columns 8 bx - 4 .. 8 bx + 3
    const __m128i sums = MeasureSums<V>(above, below);
    p.activity[(d - 1) * columns + bx - 1] += LowSum<V>(sums);
    p.activity[(d - 1) * columns + bx] += HighSum<V>(sums);
    __m128i* t = s;
    s = next;
    next = t;
  }
}

// The vertical edges of the plane's last block row d, filtered from the decoded plane with that
// row's tighter flatness limit 3 t^2 / 32; a line that is not smoothed keeps the target's pixels
// except the two at its edge. The edges are independent (each reads the decoded plane and writes
// columns no other edge writes). Results equal EdgeFilterLastRowRef. V has eight 16-bit lanes.
template <class V>
inline void EdgeFilterLastRow(const EdgeFilterPlaneDesc& p, int d) {
  using Vec = typename V::Vec;
  CopyPlaneRows(p, 8 * d + 4, 4);
  LineConstants<V> k = LineConstantsOf<V>(p);
  k.flat = V::Set(static_cast<short>((3 * p.threshold * p.threshold) >> 5));  // up to 1 000: lanes hold it
  const std::uint8_t* source = p.source + 8 * d * p.sourceStride;
  std::uint8_t* target = p.target + 8 * d * p.targetStride;
  for (int bx = 1; bx < p.blockColumns; ++bx) {
    __m128i s[16];
    LoadColumns16<V>(source + 8 * bx - 8, p.sourceStride, s);  // columns 8 bx - 8 .. 8 bx + 7
    __m128i out[8];
    Vec above, below, smooth;
    FilterLines10<V>(s + 3, out, above, below, k, &smooth);  // columns 8 bx - 5 .. 8 bx + 4
    // The target's columns 8 bx - 4 .. 8 bx + 3, which no edge before this one wrote.
    __m128i rows[8];
    for (int i = 0; i < 8; ++i) {
      rows[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target + i * p.targetStride + 8 * bx - 4));
    }
    __m128i current[16];
    RowsToColumns16<V>(rows, current);
    for (int i = 0; i < 8; ++i) {
      if (i != 3 && i != 4) out[i] = V::Select(smooth, out[i], current[i]);
    }
    StoreColumns8<V>(out, target + 8 * bx - 4, p.targetStride);
  }
}

// --- Four-pixel deblocking ------------------------------------------------------------------------
//
// A block row of the four-pixel deblocking is defined edge by edge from left to right, each vertical
// edge before the horizontal edge of its block. The two kinds of edge share pixels only in the two
// rows after the horizontal edge, two columns either side of each vertical edge; so the same
// results come from three passes over the row, each free of dependencies from edge to edge:
//   1. the horizontal edge in columns 2..7 of each block (0..7 of the first), which no vertical
//      edge has touched before it;
//   2. every vertical edge, reading the columns 6 and 7 that pass 1 wrote;
//   3. the horizontal edge in columns 0 and 1 of the blocks after the first, after pass 2.
// Passes 1 and 3 compute whole blocks and keep only their own columns.

// The four-pixel deblocking of one line per lane: p0, p1 before the edge (p1 nearest) and q0, q1
// after it, 16-bit 0..255 on entry. The results may leave 0..255; the pack to bytes clamps them as
// the reference does. twiceLimit holds 2 L(q).
template <class V>
inline void Deblock4Lines(typename V::Vec& p0, typename V::Vec& p1, typename V::Vec& q0, typename V::Vec& q1,
                          typename V::Vec twiceLimit) {
  using Vec = typename V::Vec;
  const Vec untextured = V::Lt(V::Max(V::AbsDiff(p1, p0), V::AbsDiff(q1, q0)), V::Set(2));
  const Vec step = V::Sub(q0, p1);
  const Vec outer = V::Sub(p0, q1);  // counted on textured lines only
  const Vec d = V::Sub(V::Add(V::Add(step, step), V::Add(step, outer)), V::And(untextured, outer));  // [-1020, 1020]
  const Vec x = V::template Shr<3>(V::Add(d, V::Set(4)));                                            // [-128, 128]
  // Bounded correction: f = sign(x) * max(0, min(|x|, 2L - |x|)).
  const Vec sign = V::template Shr<15>(x);
  const Vec ax = V::Sub(V::Xor(x, sign), sign);
  const Vec mag = V::Max(V::Min(ax, V::Sub(twiceLimit, ax)), V::Zero());
  const Vec f = V::Sub(V::Xor(mag, sign), sign);
  const Vec half = V::And(untextured, V::template Shr<1>(f));
  p0 = V::Add(p0, half);
  p1 = V::Add(p1, f);
  q0 = V::Sub(q0, f);
  q1 = V::Sub(q1, half);
}

// (bytes & keep) | (old & ~keep).
template <class V>
inline __m128i KeepBytes(__m128i bytes, __m128i old, __m128i keep) {
  return _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, old));
}

// The byte masks of passes 1 and 3 for one block of eight columns (the first block: pass 1 only).
template <class V>
inline __m128i EarlyColumns8(bool firstBlock) {
  return firstBlock ? _mm_set1_epi8(-1) : _mm_setr_epi8(0, 0, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
}
template <class V>
inline __m128i LateColumns8() {
  return _mm_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The horizontal edge before the row of pixel over eight columns, eight 16-bit lanes (V), written
// back in the bytes of keep only.
template <class V>
inline void DeblockHorizontal8(std::uint8_t* pixel, std::int32_t stride, __m128i twiceLimit, __m128i keep) {
  __m128i old[4];
  for (int i = 0; i < 4; ++i) old[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel + (i - 2) * stride));
  const __m128i zero = _mm_setzero_si128();
  __m128i v[4];
  for (int i = 0; i < 4; ++i) v[i] = _mm_unpacklo_epi8(old[i], zero);
  Deblock4Lines<V>(v[0], v[1], v[2], v[3], twiceLimit);
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = KeepBytes<V>(_mm_packus_epi16(v[i], v[i]), old[i], keep);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel + (i - 2) * stride), bytes);
  }
}

// Eight rows r around two vertical edges, a in bytes 0..3 (columns -2..1 of the edge) and b in
// bytes 8..11 of each 128-bit half of V's registers, turned into bytes by column: pa holds p0 of
// rows 0..7 then p1 of rows 0..7, qa q0 then q1; pb, qb the same for edge b (per half).
template <class V>
inline void TransposeEdgePair(const typename V::Vec r[8], typename V::Vec& pa, typename V::Vec& qa, typename V::Vec& pb,
                              typename V::Vec& qb) {
  using Vec = typename V::Vec;
  Vec lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = V::UnpackLo8(r[2 * i], r[2 * i + 1]);  // words: p0, p1, q0, q1 of edge a, rows 2i and 2i + 1
    hi[i] = V::UnpackHi8(r[2 * i], r[2 * i + 1]);  // the same of edge b
  }
  const Vec a03 = V::UnpackLo16(lo[0], lo[1]);  // dwords: p0, p1, q0, q1 of rows 0..3
  const Vec a47 = V::UnpackLo16(lo[2], lo[3]);
  const Vec b03 = V::UnpackLo16(hi[0], hi[1]);
  const Vec b47 = V::UnpackLo16(hi[2], hi[3]);
  pa = V::UnpackLo32(a03, a47);
  qa = V::UnpackHi32(a03, a47);
  pb = V::UnpackLo32(b03, b47);
  qb = V::UnpackHi32(b03, b47);
}

// The inverse of TransposeEdgePair into the rows r: bytes 0..3 and 8..11 of each 128-bit half
// replaced, the others kept. Blend(row, fresh) takes dwords 0 and 2 of each half from fresh, 1
// and 3 from row.
template <class V, class Blend>
inline void UntransposeEdgePair(typename V::Vec pa, typename V::Vec qa, typename V::Vec pb, typename V::Vec qb,
                                typename V::Vec r[8], Blend blend) {
  using Vec = typename V::Vec;
  auto byRow = [](Vec p, Vec q, Vec& rows03, Vec& rows47) {
    const Vec pp = V::UnpackLo8(p, V::UnpackHi64(p, p));  // words: p0, p1 of rows 0..7
    const Vec qq = V::UnpackLo8(q, V::UnpackHi64(q, q));
    rows03 = V::UnpackLo16(pp, qq);  // dwords: p0 p1 q0 q1 of rows 0..3
    rows47 = V::UnpackHi16(pp, qq);
  };
  Vec a03, a47, b03, b47;
  byRow(pa, qa, a03, a47);
  byRow(pb, qb, b03, b47);
  const Vec ab[4] = {V::UnpackLo32(a03, b03), V::UnpackHi32(a03, b03), V::UnpackLo32(a47, b47),
                     V::UnpackHi32(a47, b47)};  // rows 2i and 2i + 1 as a, b, a, b
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = blend(r[2 * i], V::template Shuffle32<_MM_SHUFFLE(1, 1, 0, 0)>(ab[i]));
    r[2 * i + 1] = blend(r[2 * i + 1], V::template Shuffle32<_MM_SHUFFLE(3, 3, 2, 2)>(ab[i]));
  }
}

// Bytes by column of TransposeEdgePair as 16-bit lanes (eight lanes of V: the rows) and back.
template <class V>
inline void Widen(__m128i p, __m128i q, __m128i v[4]) {
  const __m128i zero = _mm_setzero_si128();
  v[0] = _mm_unpacklo_epi8(p, zero);
  v[1] = _mm_unpackhi_epi8(p, zero);
  v[2] = _mm_unpacklo_epi8(q, zero);
  v[3] = _mm_unpackhi_epi8(q, zero);
}

// The vertical edges firstEdge.. of the block row at rows (pass 2), two at a time, in eight-lane
// registers of V. Filter(pa, qa, pb, qb) filters two edges' bytes by column in place.
template <class V, class Filter, class Blend>
inline void DeblockVerticalEdges(std::uint8_t* rows, std::int32_t stride, int firstEdge, int blockColumns,
                                 Filter filter, Blend blend) {
  // Edges k and k + 1 from the rows of columns 8k - 2 on, loaded and stored by the given functions.
  auto twoEdges = [&](std::uint8_t* p, auto load, auto store) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load(p + i * stride);
    __m128i pa, qa, pb, qb;
    TransposeEdgePair<V>(r, pa, qa, pb, qb);
    filter(pa, qa, pb, qb);
    UntransposeEdgePair<V>(pa, qa, pb, qb, r, blend);
    for (int i = 0; i < 8; ++i) store(p + i * stride, r[i]);
  };
  int k = firstEdge;
  for (; k + 1 < blockColumns; k += 2) {  // columns 8k - 2 .. 8k + 13
    twoEdges(
        rows + 8 * k - 2, [](const std::uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); },
        [](std::uint8_t* a, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(a), v); });
  }
  if (k < blockColumns) {  // the last edge alone: eight bytes per row, within the plane
    twoEdges(
        rows + 8 * k - 2, [](const std::uint8_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); },
        [](std::uint8_t* a, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(a), v); });
  }
}

}  // namespace vp6::postproc_lanes
