// The H.263 test-stream writer.
#include "h263enc/writer/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace h263writer {

namespace {

using h263::MbType;

// Encodes pictures into H.263 bits while rebuilding each one as a decoder would, so that later
// pictures predict from the same samples on both sides. Encode pads the source, sets up an Impl
// for that one picture, writes the header and then codes the macroblocks in raster order. Each
// macroblock goes through mode and vector choice, prediction, transform, quantisation, writing and
// reconstruction. The reference planes, the random state and the every-Nth counters live in the
// Encoder and run on from picture to picture, so the output depends on the order of the Encode
// calls.
constexpr int kDquantCodes[4] = {-1, -2, 1, 2};  // the DQUANT field's changes by code

struct Vector {
  int x = 0;
  int y = 0;
  bool operator==(const Vector&) const = default;
};

// The larger of min(a, b) and min(max(a, b), c) is the middle value: for 5, -2, 9 that is max(-2,
// min(5, 9)) = 5.
int MedianOf(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
Vector MedianOf(Vector a, Vector b, Vector c) { return {MedianOf(a.x, b.x, c.x), MedianOf(a.y, b.y, c.y)}; }

// The difference to send for vector component v (-32..31) after predictor p, and whether it wraps.
int DifferenceFor(int v, int p, bool preferPlus32, bool& wrapped) {
  // Both inputs lie in -32..31, so d can reach 63 either way while the code list ends at 32.
  // Adding or taking 64 names the same vector modulo the range: v = 31 with p = -10 gives 41, sent
  // as -23, and -10 - 23 = -33 wraps back to 31.
  int d = v - p;
  wrapped = false;
  if (d > 32) {
    d -= 64;
    wrapped = true;
  } else if (d < -32) {
    d += 64;
    wrapped = true;
  }
  if (d == -32 && preferPlus32 && p >= 0) {  // +32 wraps to the same vector
    d = 32;
    wrapped = true;
  }
  return d;
}

// Forward transform of an 8x8 block of sample differences, [v][u] from [y][x].
void ForwardTransform(const int samples[8][8], double out[8][8]) {
  // The basis is built once, on first use. Its scaling makes the transform orthonormal, so a flat
  // block of value s gives a DC of 8 * s and zeros elsewhere.
  static const struct Cosines {
    double c[8][8];
    Cosines() {
      const double pi = std::acos(-1.0);
      for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
          c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * pi / 16);
    }
  } cos;
  // The transform is separable: rows are done first into this buffer, then columns. Nothing is
  // rounded in between, so the only loss comes later in Quantise.
  double rows[8][8];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += cos.c[x][u] * samples[y][x];
      rows[y][u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += cos.c[y][v] * rows[y][u];
      out[v][u] = s;
    }
}

// The raster position (v, u) of each scan position.
struct ScanOrder {
  int v[64];
  int u[64];
  ScanOrder() {
    for (int k = 0; k < 64; ++k) {
      // The zigzag entry is a raster index, so dividing by 8 gives the row (vertical frequency)
      // and the remainder the column.
      v[k] = h263::kZigzag[k] / 8;
      u[k] = h263::kZigzag[k] % 8;
    }
  }
};
const ScanOrder& Scan() {
  static const ScanOrder scan;
  return scan;
}

// One block's levels in scan order and whether any of positions `start`..63 is non-zero.
struct BlockLevels {
  int level[64] = {};
  int dcCode = 0;  // intra blocks
  // Leaves out the intra DC, which is sent whether or not this is set. PutBlock relies on it to
  // know that a non-zero level exists.
  bool coded = false;
};

}  // namespace

struct Encoder::Impl {
  Encoder& e;
  const Picture& source;  // padded to macroblocks
  const PictureControl& control;
  // Refers to the planes inside the caller's EncodedPicture, which must outlive this object.
  Frame& recon;
  BitWriter w;
  PictureStats stats;
  int mbw;
  int mbh;
  // Starts at the picture's quantiser and keeps each DQUANT change for the macroblocks that
  // follow, as the decoder's running quantiser does.
  int quant;
  // Must stay declared after mbw and mbh, because members are initialised in declaration order and
  // its size is computed from them. It starts as zero vectors.
  std::vector<Vector> grid;  // (2 mbw) x (2 mbh) block vectors of this picture

  Impl(Encoder& encoder, const Picture& padded, const PictureControl& c, Frame& out)
      : e(encoder),
        source(padded),
        control(c),
        recon(out),
        mbw(padded.width / 16),
        mbh(padded.height / 16),
        quant(c.quantiser),
        grid(static_cast<std::size_t>(4 * mbw * mbh)) {}

  std::uint32_t Random() {
    // A linear congruential step modulo 2^32. The low bits of such a generator repeat after short
    // periods, so the result drops the bottom eight. Every draw moves the shared state, so an
    // added, removed or reordered call changes the rest of the stream for a given seed.
    e.random_ = e.random_ * 1664525u + 1013904223u;
    return e.random_ >> 8;
  }
  // True on the last of each n counts: n = 3 picks counters 2, 5, 8. Testing n first keeps 0 from
  // reaching the modulo and makes it mean never.
  bool Every(int n, int counter) const { return n > 0 && counter % n == n - 1; }

  // Does no bounds check, so callers test for the picture edges before asking for a neighbour.
  Vector& G(int gx, int gy) { return grid[static_cast<std::size_t>(gy) * 2 * mbw + gx]; }

  std::uint8_t SourceSample(int plane, int x, int y) const {
    const int width = plane == 0 ? source.width : source.width / 2;
    const std::vector<std::uint8_t>& p = plane == 0 ? source.y : plane == 1 ? source.u : source.v;
    return p[static_cast<std::size_t>(y) * width + x];
  }
  const Plane& ReferencePlane(int plane) const {
    return plane == 0 ? e.reference_.y : plane == 1 ? e.reference_.u : e.reference_.v;
  }
  Plane& ReconPlane(int plane) { return plane == 0 ? recon.y : plane == 1 ? recon.u : recon.v; }

  void Header() {
    // Sixteen zero bits and a one, the start code that opens the picture.
    w.Put(1, 17);
    w.Put(static_cast<std::uint32_t>(e.config_.version), 5);
    // Counts every encoded picture, disposable ones too, and wraps to 0 after 255.
    w.Put(static_cast<std::uint32_t>(e.temporalReference_++ & 255), 8);
    // The header carries the true size, not the padded one, so that the decoder can crop the
    // macroblock-aligned planes.
    const int width = e.sourceWidth_;
    const int height = e.sourceHeight_;
    static const int kFixed[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    int code = -1;
    if (e.config_.sizeCoding == SizeCoding::kAuto) {
      for (int i = 0; i < 5; ++i)
        if (kFixed[i][0] == width && kFixed[i][1] == height) code = 2 + i;
    }
    if (code < 0) {
      // A size above 255 in either direction does not fit 8 bits, so it takes the 16-bit form even
      // when kCustom8 is set. With kAuto, 200 x 100 gets code 0 and 400 x 100 gets code 1.
      const bool small = width <= 255 && height <= 255;
      code = e.config_.sizeCoding == SizeCoding::kCustom16 || !small ? 1 : 0;
    }
    w.Put(static_cast<std::uint32_t>(code), 3);
    if (code <= 1) {
      const int bits = code == 0 ? 8 : 16;
      w.Put(static_cast<std::uint32_t>(width), bits);
      w.Put(static_cast<std::uint32_t>(height), bits);
    }
    w.Put(static_cast<std::uint32_t>(control.kind), 2);
    w.Put(e.config_.deblockingFlag ? 1 : 0, 1);
    w.Put(static_cast<std::uint32_t>(control.quantiser), 5);
    for (int i = 0; i < e.config_.extraInfoBytes; ++i) {
      // Each extra byte is announced by a 1 bit, and the 0 bit after the loop ends the list, so
      // that bit is needed even when there are no extra bytes.
      w.Put(1, 1);
      w.Put(Random() & 255, 8);
    }
    w.Put(0, 1);
  }

  // Predictor of block 0 or 1 of macroblock (mbx, mby); current0 is block 0's vector.
  Vector TopPredictor(int mbx, int mby, int block, Vector current0) {
    const int gx = 2 * mbx;
    const int gy = 2 * mby;
    // Left of the picture the candidate is a zero vector. Block 1's left neighbour is block 0 of
    // the same macroblock, which is not in the grid yet and so comes in as current0.
    const Vector left = block == 0 ? (mbx == 0 ? Vector{} : G(gx - 1, gy)) : current0;
    // In the first row there is nothing above, and the left candidate is used alone instead of a
    // median.
    if (mby == 0) return left;
    const Vector above = G(gx + block, gy - 1);
    // Blocks 0 and 1 share this candidate, the bottom left block of the macroblock above and to
    // the right. Past the right edge it counts as zero.
    const Vector aboveRight = mbx == mbw - 1 ? Vector{} : G(gx + 2, gy - 1);
    return MedianOf(left, above, aboveRight);
  }

  void PutVector(Vector v, Vector predictor) {
    bool wrappedX = false;
    bool wrappedY = false;
    // A random bit is drawn for each component even when the difference is not -32, so the number
    // of draws does not depend on the vectors.
    PutMvd(w, DifferenceFor(v.x, predictor.x, (Random() & 1) != 0, wrappedX));
    PutMvd(w, DifferenceFor(v.y, predictor.y, (Random() & 1) != 0, wrappedY));
    stats.wrappedVectors += wrappedX + wrappedY;
    stats.longVectors += (std::abs(v.x) >= 16) + (std::abs(v.y) >= 16);
  }

  // Sum of absolute differences of the 16x16 luma prediction with vector v.
  long LumaCost(int mbx, int mby, Vector v) {
    std::uint8_t p[16][16];
    Predict(e.reference_.y, 16 * mbx, 16 * mby, v.x, v.y, 16, p);
    long sad = 0;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) sad += std::abs(SourceSample(0, 16 * mbx + i, 16 * mby + j) - p[j][i]);
    return sad;
  }

  // Tries whole-pel vectors around zero first, then the half-pel neighbours of the best one. Costs
  // must be strictly lower to win, so the zero vector keeps ties, which favours skipped
  // macroblocks.
  Vector Search(int mbx, int mby) {
    Vector best{};
    long bestCost = LumaCost(mbx, mby, best);
    const int r = e.config_.searchRange;
    for (int fy = -r; fy <= r; ++fy)
      for (int fx = -r; fx <= r; ++fx) {
        // Vectors are in half-pels, so doubling gives whole-pel steps. The upper clamp is 30
        // rather than 31 to stay on an even, whole-pel value.
        const Vector v{std::clamp(2 * fx, -32, 30), std::clamp(2 * fy, -32, 30)};
        const long cost = LumaCost(mbx, mby, v);
        if (cost < bestCost) {
          bestCost = cost;
          best = v;
        }
      }
    // The centre is copied because best may change inside the loop, which would otherwise shift
    // the window while it is being searched.
    const Vector whole = best;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const Vector v{std::clamp(whole.x + dx, -32, 31), std::clamp(whole.y + dy, -32, 31)};
        const long cost = LumaCost(mbx, mby, v);
        if (cost < bestCost) {
          bestCost = cost;
          best = v;
        }
      }
    return best;
  }

  // Braced initialisers are evaluated left to right, so x always takes the first draw and y the
  // second.
  Vector RandomVector() { return {static_cast<int>(Random() % 64) - 32, static_cast<int>(Random() % 64) - 32}; }

  // Prediction of all six blocks: pred[b][j][i].
  void PredictMacroblock(int mbx, int mby, const Vector four[4], bool fourVectors, std::uint8_t pred[6][16][16]) {
    int sx = 0;
    int sy = 0;
    for (int b = 0; b < 4; ++b) {
      const int x0 = 16 * mbx + 8 * (b & 1);
      const int y0 = 16 * mby + 8 * (b >> 1);
      Predict(e.reference_.y, x0, y0, four[b].x, four[b].y, 8, pred[b]);
      CountOutside(e.reference_.y, x0, y0, four[b]);
      sx += four[b].x;
      sy += four[b].y;
    }
    // With one vector, chroma is derived from that vector; with four, from their sum. The two
    // roundings differ, so the choice must follow the macroblock type that is sent.
    const Vector c = fourVectors ? Vector{ChromaFromSum(sx), ChromaFromSum(sy)}
                                 : Vector{ChromaFromOne(four[0].x), ChromaFromOne(four[0].y)};
    Predict(e.reference_.u, 8 * mbx, 8 * mby, c.x, c.y, 8, pred[4]);
    Predict(e.reference_.v, 8 * mbx, 8 * mby, c.x, c.y, 8, pred[5]);
  }

  void CountOutside(const Plane& plane, int x0, int y0, Vector v) {
    const int ix = x0 + static_cast<int>(std::floor(v.x / 2.0));
    const int iy = y0 + static_cast<int>(std::floor(v.y / 2.0));
    if (ix < 0 || iy < 0 || ix + 9 > plane.width || iy + 9 > plane.height) ++stats.outsideVectors;
  }

  // Block b's samples minus prediction (inter) or samples (intra), [y][x].
  void BlockInput(int mbx, int mby, int b, const std::uint8_t (*pred)[16], int out[8][8]) {
    // Blocks 0..3 are luma in raster order, block 4 is plane 1 (U) and block 5 is plane 2 (V).
    const int plane = b < 4 ? 0 : b - 3;
    const int x0 = b < 4 ? 16 * mbx + 8 * (b & 1) : 8 * mbx;
    const int y0 = b < 4 ? 16 * mby + 8 * (b >> 1) : 8 * mby;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) out[y][x] = SourceSample(plane, x0 + x, y0 + y) - (pred ? pred[y][x] : 0);
  }

  BlockLevels Quantise(const int input[8][8], bool intra) {
    double f[8][8];
    ForwardTransform(input, f);
    BlockLevels levels;
    const int limit = e.config_.version == 0 ? 127 : 1023;
    if (intra) {
      // The intra DC is coded in steps of 8, so a flat block of value 100 gives f = 800 and code
      // 100.
      int dc = static_cast<int>(std::lround(f[0][0] / 8.0));
      dc = std::clamp(dc, 1, 254);
      // Level 128 is sent as code 255, which IntraDc turns back into 1024. The clamp to 1..254
      // keeps 255 free for this.
      levels.dcCode = dc == 128 ? 255 : dc;
    }
    for (int k = intra ? 1 : 0; k < 64; ++k) {
      const double c = f[Scan().v[k]][Scan().u[k]];
      const double magnitude = std::abs(c);
      // Intra levels truncate, while inter levels first lose half a quantiser, which widens the
      // zone that becomes zero. With quant 8 a coefficient of 18 gives level 1 in an intra block
      // but (18 - 4) / 16 = 0 in an inter block.
      int l = intra ? static_cast<int>(magnitude / (2 * quant))
                    : static_cast<int>(std::max(0.0, magnitude - quant / 2.0) / (2 * quant));
      // Keeps the level within what the version's longest escape can carry.
      l = std::min(l, limit);
      levels.level[k] = c < 0 ? -l : l;
      if (l != 0) levels.coded = true;
    }
    return levels;
  }

  void PutBlock(const BlockLevels& levels, bool intra) {
    if (intra) w.Put(static_cast<std::uint32_t>(levels.dcCode), 8);
    if (!levels.coded) return;
    // Ends without a bounds check because coded promises a non-zero level. In intra blocks that
    // level is at position 1 or later.
    int last = 63;
    while (levels.level[last] == 0) --last;
    int run = 0;
    // Each non-zero level becomes one event with the count of zeros before it. Levels 3 at
    // position 1 and -1 at position 4 of an intra block give (run 0, level 3) and (last, run 2,
    // level -1).
    for (int k = intra ? 1 : 0; k <= last; ++k) {
      if (levels.level[k] == 0) {
        ++run;
        continue;
      }
      EventForm form = EventForm::kTable;
      // The counter advances for each event over the whole stream, not per block or picture.
      if (Every(e.config_.escapeEvery, e.eventCount_++)) {
        form = e.config_.version == 1 && (Random() & 1) ? EventForm::kLongEscape : EventForm::kEscape;
      }
      PutEvent(w, e.config_.version, k == last, run, levels.level[k], form, stats.events);
      run = 0;
    }
  }

  // Rebuilds block b into the reconstruction from its levels (and prediction for inter blocks).
  void ReconstructBlock(int mbx, int mby, int b, const BlockLevels& levels, bool intra,
                        const std::uint8_t (*pred)[16]) {
    Plane& plane = ReconPlane(b < 4 ? 0 : b - 3);
    const int x0 = b < 4 ? 16 * mbx + 8 * (b & 1) : 8 * mbx;
    const int y0 = b < 4 ? 16 * mby + 8 * (b >> 1) : 8 * mby;
    int coefficients[8][8] = {};
    if (intra) coefficients[0][0] = IntraDc(levels.dcCode);
    for (int k = intra ? 1 : 0; k < 64; ++k) {
      // Zero levels must be skipped, since DequantisedLevel would give them a non-zero magnitude.
      // The quantiser must still be the one Quantise used for this macroblock.
      if (levels.level[k] != 0) coefficients[Scan().v[k]][Scan().u[k]] = DequantisedLevel(levels.level[k], quant);
    }
    int samples[8][8] = {};
    // An inter block without levels keeps a zero residual and so becomes a plain copy of its
    // prediction.
    if (intra || levels.coded) InverseTransform(coefficients, samples);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int value = (intra ? 0 : pred[y][x]) + samples[y][x];
        plane.At(x0 + x, y0 + y) = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
  }

  void Macroblock(int mbx, int mby) {
    const bool interPicture = control.kind != PictureKind::kIntra;
    const int counter = e.macroblockCount_++;
    if (Every(e.config_.stuffingEvery, counter)) {
      // In inter pictures a macroblock starts with the COD bit, so stuffing needs its own 0 bit
      // before the MCBPC code. The real macroblock then writes its own COD.
      if (interPicture) w.Put(0, 1);
      PutMcbpc(w, !interPicture, MbType::kStuffing, 0);
      ++stats.stuffing;
    }
    bool intra = !interPicture;
    bool fourVectors = false;
    Vector four[4];
    std::uint8_t pred[6][16][16];
    if (interPicture) {
      intra = Every(e.config_.intraEvery, counter);
      if (!intra) {
        const int interCounter = e.interCount_++;
        four[0] = e.config_.randomVectors ? RandomVector() : Search(mbx, mby);
        fourVectors = Every(e.config_.fourVectorEvery, interCounter);
        for (int b = 1; b < 4; ++b) {
          four[b] = four[0];
          if (fourVectors) {
            // Modulo 7 less 3 gives offsets of -3..3, so the extra vectors stay close to the
            // searched one, and the clamp keeps them in range.
            four[b] = e.config_.randomVectors
                          ? RandomVector()
                          : Vector{std::clamp(four[0].x + static_cast<int>(Random() % 7) - 3, -32, 31),
                                   std::clamp(four[0].y + static_cast<int>(Random() % 7) - 3, -32, 31)};
          }
        }
        PredictMacroblock(mbx, mby, four, fourVectors, pred);
        // The cost decision applies only when neither forced intra macroblocks nor random vectors
        // are configured, as it would undo what those options ask for.
        if (e.config_.intraEvery == 0 && !e.config_.randomVectors) {
          // Intra when the prediction is much worse than the block's own variation.
          long sad = 0;
          long mean = 0;
          for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
              // The luma prediction is stored as four 8x8 blocks: sample (i, j) = (10, 3) is in
              // pred[1] at row 3, column 2.
              sad += std::abs(SourceSample(0, 16 * mbx + i, 16 * mby + j) - pred[j / 8 * 2 + i / 8][j % 8][i % 8]);
              mean += SourceSample(0, 16 * mbx + i, 16 * mby + j);
            }
          mean /= 256;
          long spread = 0;
          for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) spread += std::abs(SourceSample(0, 16 * mbx + i, 16 * mby + j) - mean);
          // The margin of 512 is two per luma sample, so intra must be clearly better before it is
          // chosen.
          intra = sad > spread + 512;
        }
      }
    }
    // There is no four-vector type with a quantiser change among the types written here, so such
    // macroblocks never carry one.
    const bool changeQuant = !fourVectors && Every(e.config_.dquantEvery, counter);
    int dquantCode = 0;
    if (changeQuant) {
      dquantCode = static_cast<int>(Random() & 3);
      // Must come before Quantise, because the levels are sent for the new quantiser. At 31 a
      // change of +2 stays at 31, yet the code is still written, so the decoder has to clamp in
      // the same way.
      quant = std::clamp(quant + kDquantCodes[dquantCode], 1, 31);
      ++stats.quantiserChanges;
    }
    BlockLevels levels[6];
    int cbp = 0;
    for (int b = 0; b < 6; ++b) {
      int input[8][8];
      BlockInput(mbx, mby, b, intra ? nullptr : pred[b], input);
      levels[b] = Quantise(input, intra);
      // Block 0 lands in bit 5 and block 5 in bit 0, so the low two bits are CBPC and the upper
      // four are the luma pattern.
      cbp |= (levels[b].coded ? 1 : 0) << (5 - b);
    }
    if (!intra) {
      const bool zero = !fourVectors && four[0] == Vector{};
      // A skipped macroblock is a single bit with no room for a DQUANT, so one that changed the
      // quantiser must be written out or the decoder would stay on the old value.
      if (e.config_.allowSkip && zero && cbp == 0 && !changeQuant) {
        w.Put(1, 1);  // COD: skipped, a copy of the reference
        ++stats.skipped;
        for (int b = 0; b < 4; ++b) G(2 * mbx + (b & 1), 2 * mby + (b >> 1)) = {};
        for (int b = 0; b < 6; ++b) ReconstructBlock(mbx, mby, b, levels[b], false, pred[b]);
        return;
      }
    }
    if (interPicture) w.Put(0, 1);  // COD: coded
    const MbType type = intra         ? (changeQuant ? MbType::kIntraQ : MbType::kIntra)
                        : fourVectors ? MbType::kInter4v
                                      : (changeQuant ? MbType::kInterQ : MbType::kInter);
    PutMcbpc(w, !interPicture, type, cbp & 3);
    const int cbpy = cbp >> 2;
    // Inter macroblocks send the complement of the luma pattern: with only Y0 coded, cbpy is 8 and
    // 7 is looked up.
    PutCbpy(w, intra ? cbpy : 15 - cbpy);
    if (changeQuant) w.Put(static_cast<std::uint32_t>(dquantCode), 2);
    if (intra) {
      ++stats.intra;
      // Intra macroblocks count as zero vectors when later neighbours predict from them.
      for (int b = 0; b < 4; ++b) G(2 * mbx + (b & 1), 2 * mby + (b >> 1)) = {};
    } else if (fourVectors) {
      ++stats.fourVector;
      const int gx = 2 * mbx;
      const int gy = 2 * mby;
      PutVector(four[0], TopPredictor(mbx, mby, 0, {}));
      PutVector(four[1], TopPredictor(mbx, mby, 1, four[0]));
      // Blocks 2 and 3 use the two upper blocks of their own macroblock instead of the row above,
      // so they predict the same way in the first row. Their vectors come from four, as the grid
      // is filled only after all of them are written.
      PutVector(four[2], MedianOf(mbx == 0 ? Vector{} : G(gx - 1, gy + 1), four[0], four[1]));
      PutVector(four[3], MedianOf(four[2], four[0], four[1]));
      for (int b = 0; b < 4; ++b) G(gx + (b & 1), gy + (b >> 1)) = four[b];
    } else {
      ++stats.inter;
      PutVector(four[0], TopPredictor(mbx, mby, 0, {}));
      for (int b = 0; b < 4; ++b) G(2 * mbx + (b & 1), 2 * mby + (b >> 1)) = four[0];
    }
    for (int b = 0; b < 6; ++b) {
      PutBlock(levels[b], intra);
      ReconstructBlock(mbx, mby, b, levels[b], intra, intra ? nullptr : pred[b]);
    }
  }
};

// Unsigned wrap-around spreads nearby seeds apart, and seed 0 starts from state 1.
Encoder::Encoder(const EncoderConfig& config) : config_(config), random_(config.seed * 2654435761u + 1) {}

EncodedPicture Encoder::Encode(const Picture& source, const PictureControl& control) {
  const Picture padded = vp6writer::PadToMacroblocks(source);
  // Compares the true sizes, since two different sizes can pad to the same planes.
  if (control.kind != PictureKind::kIntra &&
      (!hasReference_ || source.width != referenceWidth_ || source.height != referenceHeight_)) {
    std::abort();  // the writer only writes decodable streams
  }
  // Header reads these two members, so they must be set before it runs.
  sourceWidth_ = source.width;
  sourceHeight_ = source.height;
  EncodedPicture out;
  out.planes = Frame(padded.width, padded.height);
  Impl impl(*this, padded, control, out.planes);
  impl.Header();
  for (int mby = 0; mby < impl.mbh; ++mby)
    for (int mbx = 0; mbx < impl.mbw; ++mbx) impl.Macroblock(mbx, mby);
  out.bytes = impl.w.Finish();
  out.kind = control.kind;
  out.stats = impl.stats;
  out.reconstruction = Picture(source.width, source.height);
  // Copies only the picture area, leaving out the padding that remains in out.planes.
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) out.reconstruction.Y(x, y) = out.planes.y.At(x, y);
  const int cw = out.reconstruction.chromaWidth();
  for (int y = 0; y < out.reconstruction.chromaHeight(); ++y)
    for (int x = 0; x < cw; ++x) {
      out.reconstruction.u[static_cast<std::size_t>(y) * cw + x] = out.planes.u.At(x, y);
      out.reconstruction.v[static_cast<std::size_t>(y) * cw + x] = out.planes.v.At(x, y);
    }
  // A disposable picture leaves the reference alone, so the next inter picture predicts from the
  // one before it.
  if (control.kind != PictureKind::kDisposable) {
    reference_ = out.planes;
    referenceWidth_ = source.width;
    referenceHeight_ = source.height;
    hasReference_ = true;
  }
  return out;
}

std::vector<EncodedPicture> EncodeSequence(const EncoderConfig& config, const std::vector<Picture>& pictures,
                                           int quantiser, int keyInterval, int disposableEvery) {
  Encoder encoder(config);
  std::vector<EncodedPicture> out;
  int inter = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PictureControl control;
    control.quantiser = quantiser;
    // keyInterval must be positive, as 0 would divide by zero. The first picture is always intra,
    // which gives the inter pictures their reference.
    if (i % static_cast<std::size_t>(keyInterval) == 0) {
      control.kind = PictureKind::kIntra;
    } else {
      // Counts inter pictures over the whole sequence and does not restart at an intra one. With
      // keyInterval 4 and disposableEvery 2, picture 2 is disposable, and so is picture 5, the
      // fourth inter picture.
      ++inter;
      control.kind =
          disposableEvery > 0 && inter % disposableEvery == 0 ? PictureKind::kDisposable : PictureKind::kInter;
    }
    out.push_back(encoder.Encode(pictures[i], control));
  }
  return out;
}

h263::DecodedPicture DecodedViewOf(const Picture& picture) {
  h263::DecodedPicture view;
  // The view borrows the picture's buffers, so it is valid only while the picture lives and its
  // planes are not resized.
  view.y = picture.y.data();
  view.u = picture.u.data();
  view.v = picture.v.data();
  view.lumaStride = picture.width;
  view.chromaStride = picture.chromaWidth();
  view.width = static_cast<std::uint32_t>(picture.width);
  view.height = static_cast<std::uint32_t>(picture.height);
  return view;
}

std::vector<std::uint8_t> ElementaryStream(const std::vector<EncodedPicture>& pictures) {
  std::vector<std::uint8_t> out;
  for (const EncodedPicture& p : pictures) {
    const auto n = static_cast<std::uint32_t>(p.bytes.size());
    // Low byte first: a picture of 300 bytes is preceded by 2C 01 00 00. The length does not
    // include these four bytes.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  return out;
}

}  // namespace h263writer
