// SSE2 versions of the edge filter step and the deringing passes: eight lines (or eight pixels
// of a block row) at a time in 16-bit lanes. The last block row's vertical edges, a small
// fraction of the work, share the reference code.
#include <emmintrin.h>

#include <algorithm>

#include "vp6/postproc/postproc_routines.h"
#include "vp6/x86/dsp_x86.h"

namespace vp6 {
namespace {

inline __m128i AbsDiff16(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }

inline __m128i Load8(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline int SumLanes16(__m128i v) {
  __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

struct LineConstants {
  __m128i threshold, flat, twiceLimit, four;
};

// Ten-sample filter of eight lines at once: s[0..9] hold s[-5..4] (16-bit, 0..255); out[0..7]
// receive out[-4..3] (16-bit, 0..255 after packing).
inline void FilterLines10(const __m128i* s, __m128i* out, __m128i& above, __m128i& below, const LineConstants& k) {
  const __m128i* c = s + 5;
  above = _mm_add_epi16(_mm_add_epi16(AbsDiff16(c[-4], c[-5]), AbsDiff16(c[-3], c[-4])),
                        _mm_add_epi16(AbsDiff16(c[-2], c[-3]), AbsDiff16(c[-1], c[-2])));  // [0, 1020]
  below = _mm_add_epi16(_mm_add_epi16(AbsDiff16(c[1], c[0]), AbsDiff16(c[2], c[1])),
                        _mm_add_epi16(AbsDiff16(c[3], c[2]), AbsDiff16(c[4], c[3])));
  const __m128i smooth = _mm_and_si128(_mm_and_si128(_mm_cmplt_epi16(above, k.flat), _mm_cmplt_epi16(below, k.flat)),
                                       _mm_cmplt_epi16(AbsDiff16(c[0], c[-1]), k.threshold));
  // Running-sum smoothing, h in [0, 2044].
  __m128i h = _mm_add_epi16(_mm_add_epi16(c[-1], c[-2]), _mm_add_epi16(c[-4], c[-3]));
  h = _mm_add_epi16(h, _mm_add_epi16(_mm_add_epi16(c[-5], c[-5]), _mm_add_epi16(c[-5], k.four)));
  __m128i sm[8];
  sm[0] = _mm_srai_epi16(_mm_add_epi16(c[-4], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[0], c[-5]));
  sm[1] = _mm_srai_epi16(_mm_add_epi16(c[-3], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[1], c[-5]));
  sm[2] = _mm_srai_epi16(_mm_add_epi16(c[-2], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[2], c[-5]));
  sm[3] = _mm_srai_epi16(_mm_add_epi16(c[-1], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[3], c[-4]));
  sm[4] = _mm_srai_epi16(_mm_add_epi16(c[0], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[4], c[-3]));
  sm[5] = _mm_srai_epi16(_mm_add_epi16(c[1], h), 3);
  h = _mm_add_epi16(h, _mm_sub_epi16(c[4], c[-2]));
  sm[6] = _mm_srai_epi16(_mm_add_epi16(c[2], h), 3);
  sm[7] = _mm_srai_epi16(_mm_add_epi16(h, _mm_sub_epi16(_mm_add_epi16(c[4], c[3]), c[-1])), 3);
  // Bounded correction: f = sign(x) * max(0, min(|x|, 2L - |x|)).
  const __m128i diff3 = _mm_sub_epi16(c[0], c[-1]);
  const __m128i x = _mm_srai_epi16(
      _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(c[-2], _mm_add_epi16(diff3, _mm_add_epi16(diff3, diff3))), c[1]),
                    k.four),
      3);  // [-128, 128]
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i ax = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  const __m128i mag = _mm_max_epi16(_mm_min_epi16(ax, _mm_sub_epi16(k.twiceLimit, ax)), _mm_setzero_si128());
  const __m128i f = _mm_sub_epi16(_mm_xor_si128(mag, sign), sign);
  const __m128i zero = _mm_setzero_si128();
  const __m128i max255 = _mm_set1_epi16(255);
  const __m128i cm1 = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(c[-1], f), zero), max255);
  const __m128i c0 = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(c[0], f), zero), max255);
  for (int i = 0; i < 8; ++i) {
    const __m128i corrected = i == 3 ? cm1 : i == 4 ? c0 : c[i - 4];
    out[i] = _mm_or_si128(_mm_and_si128(smooth, sm[i]), _mm_andnot_si128(smooth, corrected));
  }
  above = _mm_min_epi16(above, max255);
  below = _mm_min_epi16(below, max255);
}

// Eight rows of 16 bytes (columns base..base + 15) as sixteen column vectors of 16-bit lanes.
inline void LoadColumns16(const std::uint8_t* p, std::int32_t stride, __m128i* columns) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * stride));
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);      // columns 0-7, rows 2i, 2i+1
    a[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);  // columns 8-15
  }
  for (int h = 0; h < 2; ++h) {
    b[4 * h + 0] = _mm_unpacklo_epi16(a[h], a[h + 2]);      // columns 8h+0..8h+3, rows 0-3
    b[4 * h + 1] = _mm_unpackhi_epi16(a[h], a[h + 2]);      // columns 8h+4..8h+7, rows 0-3
    b[4 * h + 2] = _mm_unpacklo_epi16(a[h + 4], a[h + 6]);  // rows 4-7
    b[4 * h + 3] = _mm_unpackhi_epi16(a[h + 4], a[h + 6]);
  }
  const __m128i zero = _mm_setzero_si128();
  for (int h = 0; h < 2; ++h) {
    for (int q = 0; q < 2; ++q) {
      const __m128i lo = _mm_unpacklo_epi32(b[4 * h + q], b[4 * h + q + 2]);  // two columns, rows 0-7
      const __m128i hi = _mm_unpackhi_epi32(b[4 * h + q], b[4 * h + q + 2]);
      const int col = 8 * h + 4 * q;
      columns[col + 0] = _mm_unpacklo_epi8(lo, zero);
      columns[col + 1] = _mm_unpackhi_epi8(lo, zero);
      columns[col + 2] = _mm_unpacklo_epi8(hi, zero);
      columns[col + 3] = _mm_unpackhi_epi8(hi, zero);
    }
  }
}

// Eight column vectors (16-bit lanes = rows 0-7) stored as eight rows of eight bytes.
inline void StoreColumns8(const __m128i* columns, std::uint8_t* p, std::int32_t stride) {
  __m128i t[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i x0 = _mm_packus_epi16(columns[2 * i], columns[2 * i]);
    const __m128i x1 = _mm_packus_epi16(columns[2 * i + 1], columns[2 * i + 1]);
    t[i] = _mm_unpacklo_epi8(x0, x1);  // columns 2i, 2i+1 per row
  }
  const __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]);  // columns 0-3, rows 0-3
  const __m128i u1 = _mm_unpackhi_epi16(t[0], t[1]);  // rows 4-7
  const __m128i u2 = _mm_unpacklo_epi16(t[2], t[3]);  // columns 4-7, rows 0-3
  const __m128i u3 = _mm_unpackhi_epi16(t[2], t[3]);
  const __m128i rows[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                           _mm_unpackhi_epi32(u1, u3)};
  for (int i = 0; i < 4; ++i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (2 * i) * stride), rows[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (2 * i + 1) * stride), _mm_srli_si128(rows[i], 8));
  }
}

template <int kCap>
void DeringPassSse2(std::uint8_t* block, std::int32_t stride, int strength, int edgeWeight) {
  const int cap = std::min(3 * strength, kCap);
  const __m128i edgeLimit = _mm_set1_epi16(static_cast<short>(strength + 96));
  const __m128i base = _mm_set1_epi16(static_cast<short>(strength + 32));
  const __m128i capV = _mm_set1_epi16(static_cast<short>(cap));
  const __m128i edgeW = _mm_set1_epi16(static_cast<short>(edgeWeight));
  const __m128i zero = _mm_setzero_si128();
  const __m128i max255 = _mm_set1_epi16(255);
  const __m128i round = _mm_set1_epi16(64);
  // Weighted difference w(|n - p|) * (n - p) of one neighbour.
  auto term = [&](__m128i p, __m128i n) {
    const __m128i diff = _mm_sub_epi16(n, p);  // [-255, 255]
    const __m128i twice = _mm_min_epi16(_mm_slli_epi16(AbsDiff16(n, p), 1), max255);
    const __m128i isEdge = _mm_cmpgt_epi16(twice, edgeLimit);
    const __m128i w = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(base, twice), zero), capV);
    const __m128i weight = _mm_or_si128(_mm_and_si128(isEdge, edgeW), _mm_andnot_si128(isEdge, w));
    return _mm_mullo_epi16(weight, diff);  // [-3060, 3060]
  };
  __m128i rows[10];
  for (int y = 0; y < 10; ++y) rows[y] = Load8(block + (y - 1) * stride);
  __m128i result[8];
  for (int y = 0; y < 8; ++y) {
    const std::uint8_t* row = block + y * stride;
    const __m128i p = rows[y + 1];
    __m128i sum = _mm_add_epi16(term(p, rows[y]), term(p, rows[y + 2]));
    sum = _mm_add_epi16(sum, _mm_add_epi16(term(p, Load8(row - 1)), term(p, Load8(row + 1))));  // [-12240, 12240]
    result[y] = _mm_add_epi16(p, _mm_srai_epi16(_mm_add_epi16(sum, round), 7));
  }
  for (int y = 0; y < 8; ++y) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + y * stride), _mm_packus_epi16(result[y], result[y]));
  }
}

}  // namespace

void EdgeFilterStepSse2(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const int columns = p.blockColumns;
  LineConstants k;
  k.threshold = _mm_set1_epi16(static_cast<short>(p.threshold));
  k.flat = _mm_set1_epi16(static_cast<short>((3 * p.threshold) >> 2));
  k.twiceLimit = _mm_set1_epi16(static_cast<short>(2 * p.boundLimit));
  k.four = _mm_set1_epi16(4);
  if (d == 0) CopyPlaneRows(p, 0, 4);
  __m128i s[16];
  __m128i out[8];
  __m128i above, below;
  const int firstOut = d == 0 ? 4 : 0;  // rows above the picture are not written
  for (int bx = 0; bx < columns; ++bx) {
    const int x = 8 * bx;
    for (int i = 0; i < 10; ++i) s[i] = Load8(p.source + (8 * d + i - 5) * p.sourceStride + x);
    FilterLines10(s, out, above, below, k);
    for (int i = firstOut; i < 8; ++i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p.target + (8 * d + i - 4) * p.targetStride + x),
                       _mm_packus_epi16(out[i], out[i]));
    }
    if (d >= 1) p.activity[(d - 1) * columns + bx] += SumLanes16(above);
    if (d >= 1 || kTopBoundaryCountsActivity) p.activity[d * columns + bx] += SumLanes16(below);
    if (bx >= 1 && d >= 1) {
      std::uint8_t* rows = p.target + (8 * d - 8) * p.targetStride + x - 8;
      LoadColumns16(rows, p.targetStride, s);  // columns x - 8 .. x + 7
      FilterLines10(s + 3, out, above, below, k);
      StoreColumns8(out, rows + 4, p.targetStride);
      p.activity[(d - 1) * columns + bx - 1] += SumLanes16(above);
      p.activity[(d - 1) * columns + bx] += SumLanes16(below);
    }
  }
  if (d == p.blockRows - 1) EdgeFilterLastRowRef(p, d);
}

void DeringStrongSse2(std::uint8_t* block, std::int32_t stride, std::int32_t strength, std::int32_t edgeWeight) {
  DeringPassSse2<32>(block, stride, strength, edgeWeight);
}

void DeringMildSse2(std::uint8_t* block, std::int32_t stride, std::int32_t strength, std::int32_t edgeWeight) {
  DeringPassSse2<24>(block, stride, strength, edgeWeight);
}

}  // namespace vp6
