/*
 * Rebuilds 8x8 blocks: coefficients pass through an inverse transform to a residual, which is
 * stored as an intra block or added to a prediction fetched from a reference frame.
 * BuildPrediction splits a motion vector into whole pixels and a fraction, may smooth block edges
 * in a private copy of the reference, and then copies or interpolates. Truncations, saturations
 * and the order of the passes affect the output bits, so an algebraically equal rewrite can still
 * make the writer drift from a decoder.
 */
#include "vp6enc/writer/recon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vp6enc/writer/tables.h"

namespace vp6writer {

namespace {

// Factors scaled by 65536 to match the shift in Mul; C4, for instance, multiplies by about 0.707.
constexpr int C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;

// The product needs 64 bits before the shift. Shifting rounds down, so Mul(-1, C4) is -1 and not
// 0.
int32_t Mul(int32_t x, int c) { return static_cast<int32_t>((static_cast<int64_t>(x) * c) >> 16); }
int16_t Sat(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The butterfly in saturating 16-bit arithmetic (full variant).
void Butterfly16(const int16_t* x, int16_t* y) {
  // Each sum is saturated as it is formed, so on large inputs this gives results that Butterfly32
  // does not, although the data flow is the same.
  const int16_t a = Sat(Mul(x[1], C1) + Mul(x[7], C7)), b = Sat(Mul(x[1], C7) - Mul(x[7], C1));
  const int16_t c = Sat(Mul(x[3], C3) + Mul(x[5], C5)), d = Sat(Mul(x[5], C3) - Mul(x[3], C5));
  const int16_t ad = static_cast<int16_t>(Mul(Sat(a - c), C4)), bd = static_cast<int16_t>(Mul(Sat(b - d), C4));
  const int16_t cd = Sat(a + c), dd = Sat(b + d);
  const int16_t e = static_cast<int16_t>(Mul(Sat(x[0] + x[4]), C4)),
                f = static_cast<int16_t>(Mul(Sat(x[0] - x[4]), C4));
  const int16_t g = Sat(Mul(x[2], C2) + Mul(x[6], C6)), h = Sat(Mul(x[2], C6) - Mul(x[6], C2));
  const int16_t ed = Sat(e - g), gd = Sat(e + g), add = Sat(f + ad), fd = Sat(f - ad), hd = Sat(bd + h),
                bdd = Sat(bd - h);
  y[0] = Sat(gd + cd);
  y[7] = Sat(gd - cd);
  y[1] = Sat(add + hd);
  y[2] = Sat(add - hd);
  y[3] = Sat(ed + dd);
  y[4] = Sat(ed - dd);
  y[5] = Sat(fd + bdd);
  y[6] = Sat(fd - bdd);
}

// The butterfly in plain 32-bit arithmetic (three- and ten-coefficient variants).
void Butterfly32(const int32_t* x, int32_t* y) {
  const int32_t a = Mul(x[1], C1) + Mul(x[7], C7), b = Mul(x[1], C7) - Mul(x[7], C1);
  const int32_t c = Mul(x[3], C3) + Mul(x[5], C5), d = Mul(x[5], C3) - Mul(x[3], C5);
  const int32_t ad = Mul(a - c, C4), bd = Mul(b - d, C4), cd = a + c, dd = b + d;
  const int32_t e = Mul(x[0] + x[4], C4), f = Mul(x[0] - x[4], C4);
  const int32_t g = Mul(x[2], C2) + Mul(x[6], C6), h = Mul(x[2], C6) - Mul(x[6], C2);
  const int32_t ed = e - g, gd = e + g, add = f + ad, fd = f - ad, hd = bd + h, bdd = bd - h;
  y[0] = gd + cd;
  y[7] = gd - cd;
  y[1] = add + hd;
  y[2] = add - hd;
  y[3] = ed + dd;
  y[4] = ed - dd;
  y[5] = fd + bdd;
  y[6] = fd - bdd;
}

void FullTransform(const int16_t* coefficients, const int16_t* factors, int16_t* residual) {
  int16_t block[64] = {};
  // Coefficients arrive in zigzag order and are placed by position; the product keeps only its low
  // 16 bits.
  for (int z = 0; z < 64; ++z) block[tables::kZigzag[z]] = static_cast<int16_t>(coefficients[z] * factors[z]);
  for (int row = 0; row < 8; ++row) {
    int16_t out[8];
    Butterfly16(block + row * 8, out);
    std::memcpy(block + row * 8, out, sizeof out);
  }
  for (int col = 0; col < 8; ++col) {
    int16_t in[8], out[8];
    for (int row = 0; row < 8; ++row) in[row] = block[row * 8 + col];
    Butterfly16(in, out);
    // Saturating before the shift keeps the rounding term 8 from wrapping values near 32767.
    for (int row = 0; row < 8; ++row) residual[row * 8 + col] = static_cast<int16_t>(Sat(out[row] + 8) >> 4);
  }
}

// Rows 0..rows-1 hold every input; the others are zero.
void PartialTransform(const int16_t* coefficients, const int16_t* factors, int16_t* residual, int count, int rows) {
  // Products keep all 32 bits here, and the row results are cut to 16 bits without saturation,
  // unlike in the full transform.
  int32_t block[64] = {};
  for (int z = 0; z < count; ++z) block[tables::kZigzag[z]] = static_cast<int32_t>(coefficients[z]) * factors[z];
  int16_t rowOut[64] = {};
  // Skipped rows are all zero and would transform to zero, so leaving them out changes nothing.
  for (int row = 0; row < rows; ++row) {
    int32_t out[8];
    Butterfly32(block + row * 8, out);
    for (int col = 0; col < 8; ++col) rowOut[row * 8 + col] = static_cast<int16_t>(out[col]);
  }
  for (int col = 0; col < 8; ++col) {
    int32_t in[8] = {}, out[8];
    for (int row = 0; row < rows; ++row) in[row] = rowOut[row * 8 + col];
    Butterfly32(in, out);
    for (int row = 0; row < 8; ++row) residual[row * 8 + col] = static_cast<int16_t>((out[row] + 8) >> 4);
  }
}

}  // namespace

// Takes a selector, not a position. If the selector is the highest position plus 1, the choice
// equals VariantCovering's: position 2 gives selector 3 and Three, position 9 gives 10 and Ten.
TransformVariant VariantForSelector(int selector) {
  if (selector <= 1) return TransformVariant::DcOnly;
  if (selector <= 3) return TransformVariant::Three;
  if (selector <= 10) return TransformVariant::Ten;
  return TransformVariant::Full;
}

TransformVariant VariantCovering(int highestZigzag) {
  if (highestZigzag <= 0) return TransformVariant::DcOnly;
  if (highestZigzag <= 2) return TransformVariant::Three;
  if (highestZigzag <= 9) return TransformVariant::Ten;
  return TransformVariant::Full;
}

void InverseTransform(TransformVariant variant, const int16_t* coefficients, const int16_t* factors,
                      int16_t* residual) {
  switch (variant) {
    case TransformVariant::DcOnly: {
      const int16_t v = static_cast<int16_t>(coefficients[0] * factors[0]);
      // Rounds once, where the butterflies truncate in two passes: a product of 113 yields 4 here
      // but 3 through them. The variants are therefore not interchangeable, even for a block with
      // nothing but DC.
      const int16_t r = static_cast<int16_t>(static_cast<int16_t>(v + 15) >> 5);
      for (int i = 0; i < 64; ++i) residual[i] = r;
      return;
    }
    case TransformVariant::Three: PartialTransform(coefficients, factors, residual, 3, 2); return;
    case TransformVariant::Ten: PartialTransform(coefficients, factors, residual, 10, 4); return;
    case TransformVariant::Full: FullTransform(coefficients, factors, residual); return;
  }
}

void IntraStore(uint8_t* dst, int stride, const int16_t* residual) {
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      dst[row * stride + col] = static_cast<uint8_t>(std::clamp<int>(residual[row * 8 + col], -128, 127) + 128);
}

// Reference and destination share one stride, whereas PredictionAdd takes a packed prediction with
// 8 bytes per row.
void CopyAdd(uint8_t* dst, const uint8_t* ref, int stride, const int16_t* residual) {
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      dst[row * stride + col] = Clamp255(ref[row * stride + col] + residual[row * 8 + col]);
}

void PredictionAdd(uint8_t* dst, int stride, const uint8_t* prediction, const int16_t* residual) {
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      dst[row * stride + col] = Clamp255(prediction[row * 8 + col] + residual[row * 8 + col]);
}

uint32_t BlockVariance(const uint8_t* src, int stride) {
  uint32_t sum = 0, squares = 0;
  for (int row = 0; row < 8; row += 2)
    for (int col = 0; col < 8; col += 2) {
      const uint32_t v = src[row * stride + col];
      sum += v;
      squares += v * v;
    }
  // Uses 16 samples, every second one in both directions. The difference is 256 times their
  // variance: eight samples of 0 and eight of 16 give 16384 >> 8 = 64.
  return (16 * squares - sum * sum) >> 8;
}

// The pointer names the first sample after the edge; step crosses the edge and lineStep follows
// it. Samples 100, 100 | 116, 116 give v = 4 and become 100, 104 | 112, 116 if the limit is at
// least 4.
void LoopFilterEdge(uint8_t* edge, int step, int lineStep, int limit) {
  for (int line = 0; line < 12; ++line) {
    uint8_t* q0p = edge + line * lineStep;
    const int p1 = q0p[-2 * step], p0 = q0p[-step], q0 = q0p[0], q1 = q0p[step];
    const int v = (3 * (q0 - p0) + p1 - q1 + 4) >> 3;
    const int mag = std::abs(v);
    int g = 0;
    // The correction grows up to the limit and then falls to zero at twice the limit, which leaves
    // strong picture edges alone. With limit 10, strengths 6 and 14 both correct by 6, and 20 by
    // nothing.
    if (mag <= limit)
      g = mag;
    else if (mag < 2 * limit)
      g = 2 * limit - mag;
    const int f = v < 0 ? -g : g;
    q0p[-step] = Clamp255(p0 + f);
    q0p[0] = Clamp255(q0 - f);
  }
}

namespace {

// One filtered sample at `p` along `step` with eighth fraction `frac`.
int FilterTap(const uint8_t* p, int step, int frac, bool fourTap, int set) {
  int sum;
  if (fourTap) {
    const int16_t* t = tables::kFourTap[set][frac];
    sum = t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step];
  } else {
    sum = (128 - 16 * frac) * p[0] + 16 * frac * p[step];
  }
  // Four-tap results can leave 0..255, so callers clamp them.
  return (sum + 64) >> 7;
}

void PredictionFilter(const uint8_t* src1, const uint8_t* src2, uint8_t* out, int stride, int fx, int fy, bool fourTap,
                      int set) {
  const uint8_t* base = std::min(src1, src2);
  // The distance between the pointers encodes the direction: 1 is horizontal, one stride is
  // vertical, and one stride plus or minus 1 is both.
  const ptrdiff_t D = std::abs(src2 - src1);
  if (D == 1) {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) out[i * 8 + j] = Clamp255(FilterTap(base + i * stride + j, 1, fx, fourTap, set));
    return;
  }
  if (D == stride) {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) out[i * 8 + j] = Clamp255(FilterTap(base + i * stride + j, stride, fy, fourTap, set));
    return;
  }
  // When the components have opposite signs, the lower pointer lies one column right of the
  // top-left sample needed, so it is moved back.
  const uint8_t* corner = D == stride - 1 ? base - 1 : base;
  if (!fourTap) {
    int h[9][8];
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 8; ++j) h[i][j] = FilterTap(corner + i * stride + j, 1, fx, false, set);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        out[i * 8 + j] = Clamp255(((128 - 16 * fy) * h[i][j] + 16 * fy * h[i + 1][j] + 64) >> 7);
    return;
  }
  // Eight output rows need one row above and two below for the vertical taps. Intermediate values
  // are clamped to 8 bits, which is part of the result.
  uint8_t temp[11 * 8];
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 8; ++j) temp[i * 8 + j] = Clamp255(FilterTap(corner + (i - 1) * stride + j, 1, fx, true, set));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) out[i * 8 + j] = Clamp255(FilterTap(temp + (i + 1) * 8 + j, 8, fy, true, set));
}

}  // namespace

void BuildPrediction(const FilterSettings& s, const uint8_t* refBase, int blockOffset, int stride, bool chroma, int vx,
                     int vy, uint8_t* prediction) {
  const int shift = chroma ? 3 : 2, mask = chroma ? 7 : 3;
  // Whole pixels round towards zero while the fraction is counted upwards from the pixel below. A
  // luma vx of -5 gives ix = -1 and fx = 3; the step of -1 added to d later moves the base to -2,
  // and -2 + 3/4 is -1.25.
  const int ix = (vx < 0 ? vx + mask : vx) >> shift;
  const int iy = (vy < 0 ? vy + mask : vy) >> shift;
  const int fx = vx & mask, fy = vy & mask;

  uint8_t window[12 * 16];
  const uint8_t* source;
  int sourceStride;
  const uint8_t* at = refBase + blockOffset + ix + static_cast<ptrdiff_t>(iy) * stride;
  // The 12 x 12 copy covers 2 samples before and 2 after the block, just what the four-tap filter
  // can reach for either sign. Filtering the copy leaves the reference frame untouched.
  if (s.profile != 0 && s.interFilterBits != 0) {
    for (int row = 0; row < 12; ++row)
      std::memcpy(window + row * 16, at + static_cast<ptrdiff_t>(row - 2) * stride - 2, 12);
    const int limit = tables::kLoopFilterLimit[s.quantiser];
    // Locates the reference's 8-pixel block edge inside the window, assuming the block itself sits
    // on that grid: ix = 3 puts it at column 5 + 2 = 7. A multiple of 8 has no inner edge to
    // filter.
    if (ix & 7) LoopFilterEdge(window + ((-ix) & 7) + 2, 1, 16, limit);
    if (iy & 7) LoopFilterEdge(window + (((-iy) & 7) + 2) * 16, 16, 1, limit);
    source = window + 2 * 16 + 2;
    sourceStride = 16;
  } else {
    source = at;
    sourceStride = stride;
  }
  int d = 0;
  if (fx != 0) d += vx > 0 ? 1 : -1;
  if (fy != 0) d += vy > 0 ? sourceStride : -sourceStride;
  if (d == 0) {
    for (int row = 0; row < 8; ++row) std::memcpy(prediction + row * 8, source + row * sourceStride, 8);
    return;
  }
  // The filters count in eighths, so luma's quarter fractions are doubled.
  const int fx8 = chroma ? fx : 2 * fx, fy8 = chroma ? fy : 2 * fy;
  bool fourTap = false;
  if (!chroma && s.profile != 0) {
    if (s.filterMode == 1) {
      fourTap = true;
    } else if (s.filterMode == 2) {
      // The limit is in quarter pixels: code 1 allows 4 (one pixel) and code 3 allows 16. Code 0
      // means no limit. Longer vectors fall back to the two-tap filter, as do blocks whose
      // variance is below the threshold.
      const uint32_t limit = s.vectorLengthCode > 0 ? 4u << (s.vectorLengthCode - 1) : 0;
      const bool tooLong = s.vectorLengthCode > 0 &&
                           (static_cast<uint32_t>(std::abs(vx)) > limit || static_cast<uint32_t>(std::abs(vy)) > limit);
      if (!tooLong)
        fourTap = s.varianceThreshold == 0 ||
                  BlockVariance(source, sourceStride) >= static_cast<uint32_t>(s.varianceThreshold);
    }
  }
  PredictionFilter(source, source + d, prediction, sourceStride, fx8, fy8, fourTap, s.filterSelection);
}

}  // namespace vp6writer
