/*
 * Encodes pictures into payloads while tracking the state a decoder holds after each one.
 * State::Encode drives a frame: it plans modes, vectors and quantised coefficients per macroblock,
 * turns DC values into differences, settles the scan order, rebuilds the picture, and then writes
 * the partitions. The probability models change while their updates are written, so the tokens
 * that follow must be coded afterwards, with the new values. At the end the rebuilt picture
 * becomes the previous reference, so one Encoder has to receive its pictures in stream order.
 * EncodeSequence does this for a whole list.
 */
#include "vp6enc/writer/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "vp6enc/writer/bit_writer.h"
#include "vp6enc/writer/bool_encoder.h"
#include "vp6enc/writer/frame_buffer.h"
#include "vp6enc/writer/models.h"
#include "vp6enc/writer/recon.h"
#include "vp6enc/writer/tables.h"
#include "vp6enc/writer/tokens.h"
#include "vp6enc/writer/transform.h"

namespace vp6writer {

namespace {

// A motion vector in quarter luma pixels. The whole-pixel part is x >> 2, which rounds down, so x
// = -5 means pixel offset -2 and a fraction of 3 quarters.
struct Vec {
  int x = 0, y = 0;
  bool operator==(const Vec&) const = default;
  bool zero() const { return x == 0 && y == 0; }
};

// Reference per mode: 0 is none (mode 1, intra), 1 is the previous frame and 2 the golden frame.
// FindCandidates and PredictDcValues compare these values, so neighbours with another reference
// are not mixed in.
constexpr int kRefKind[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
// Modes 0 and 5 have no vector and copy the block at the same place in their reference; mode 1 has
// no reference at all. The others go through Predict.
constexpr bool kHasVector[10] = {false, false, true, true, true, false, true, true, true, true};
// Pairs of row and column offsets in search order: above first, then left. They all lie earlier in
// raster order, so their map entries already belong to the current frame, and none reaches further
// than two macroblocks.
constexpr int kNeighbour[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                   {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};

// The vectors a macroblock can inherit from its neighbours. nearestIndex is the position in
// kNeighbour where nearest was found, with 12 for not found.
struct Candidates {
  Vec nearest, near;
  int nearestIndex = 12;
  int context = 1;
  // Vector deltas are coded against nearest just when it came from the macroblock directly above
  // or directly left (index 0 or 1); otherwise they are coded against zero. Search, cost and
  // writing all have to use this same base.
  Vec Base() const { return nearestIndex < 2 ? nearest : Vec{}; }
};

// Everything decided about one macroblock before a bit is written. The default mode 1 is what key
// frames keep. `actual` holds the quantised coefficients with the full DC value for
// reconstruction, while `blocks` holds the same values with the DC replaced by its difference from
// the prediction, for the token writers.
struct MacroblockPlan {
  int mode = 1;
  Vec blockVector[6];
  int subMode[4] = {};  // four-vector sub-modes: 0, 2, 3 or 4
  Candidates prev, golden;
  // Marks the macroblock at which the frame is abandoned. Its header is still written but it has
  // no coefficients, and it is the last one planned.
  bool outOfLimits = false;
  CodedBlock blocks[6];
  int16_t actual[6][64] = {};
  int lastIndex[6] = {};
};

// Xorshift step. The state must not be 0, since 0 maps to itself; from a nonzero state it never
// gets there.
uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A hash without state, so that ChooseMode can vary its choice per frame and macroblock without
// advancing `random`.
uint32_t Mix(uint32_t a, uint32_t b) {
  uint32_t x = a * 0x9E3779B1U ^ (b + 0x7F4A7C15U);
  x ^= x >> 15;
  x *= 0x2C1B3C6DU;
  x ^= x >> 12;
  return x;
}

// Cost in 1/256 bit of a vector component delta.
uint32_t ComponentCost(const VectorModels& v, int comp, int delta) {
  const int d = std::abs(delta);
  uint32_t c = 0;
  if (d >= 8) {
    c += BitCost(1, v.isLong[comp]);
    // Follows the decisions of WriteComponent for long deltas; a change to the bit order or to the
    // condition on bit 3 has to be made in both.
    for (int i : {0, 1, 2, 7, 6, 5, 4}) c += BitCost((d >> i) & 1, v.longBits[comp][i]);
    if (d & 0xF0) c += BitCost((d >> 3) & 1, v.longBits[comp][3]);
  } else {
    // An estimate: the short tree takes three decisions, charged here as whole bits (3 * 256)
    // instead of by their probabilities. The sign below is charged as one bit in the same way.
    c += BitCost(0, v.isLong[comp]) + 3 * 256;
  }
  if (d != 0) c += 256;
  return c;
}

}  // namespace

// Holds what lasts between frames (models, references, maps, filter fields) and, further down, the
// working data of the frame being encoded.
struct Encoder::State {
  EncoderConfig config;
  EncoderConfig layout;  // layout fields latched at the last key frame
  bool haveKeyFrame = false;
  FrameGeometry geometry;
  // `current` receives the picture being rebuilt and is swapped with `previous` once the frame is
  // done.
  FrameBuffer previous, current, golden;
  CoefficientModels coef{};
  ModeModels modes{};
  VectorModels vectors{};
  // One entry per macroblock, with a border around the picture, so that neighbour lookups need no
  // edge tests. Border entries keep mode 1, whose reference kind 0 matches neither kind that
  // FindCandidates is asked for.
  std::vector<uint8_t> modeMap;
  std::vector<Vec> vectorMap;
  FilterSettings filter;  // the filter fields the decoder holds
  uint32_t random = 1;
  int frameIndex = 0;

  // Per frame.
  bool key = false;
  int quantiser = 0;
  int16_t factors[64] = {};
  std::vector<MacroblockPlan> plans;
  int planned = 0;  // macroblocks the decoder will decode
  const Picture* source = nullptr;
  bool useHuffman = false;
  bool pendingReorder = false;
  // Number of blocks in this frame whose inverse transform had to be replaced by a larger variant.
  int widened = 0;
  // The table before this frame's change; WriteCoefficientUpdates compares against it to find the
  // positions to send.
  uint8_t oldReorder[64] = {};

  Payload Encode(const Picture& picture, const FrameControl& control, FrameReport& report);

  // Analysis.
  Candidates FindCandidates(int mbx, int mby, int kind) const;
  void ChooseMode(int mbx, int mby, MacroblockPlan& plan, bool forceOutOfLimits);
  void ChooseRandomMode(int mbx, int mby, MacroblockPlan& plan, bool forceOutOfLimits);
  void SetVectors(MacroblockPlan& plan, Vec v);
  void SetFourVectors(MacroblockPlan& plan, const Vec* luma);
  bool WithinLimits(int mbx, int mby, const MacroblockPlan& plan) const;
  bool Allowed(int mbx, int mby, int dx, int dy, int size, Vec v) const;
  void ComputeBlocks(int mbx, int mby, MacroblockPlan& plan);
  void RandomBlocks(MacroblockPlan& plan);

  // Prediction helpers.
  int BlockOffset(int mbx, int mby, int b) const;
  const FrameBuffer& Reference(int mode) const { return kRefKind[mode] == 2 ? golden : previous; }
  void Predict(int mbx, int mby, int b, int mode, Vec v, uint8_t* out) const;
  int LumaCost(const FrameBuffer& ref, int mbx, int mby, int b0, int b1, Vec v, int refMode) const;
  int IntegerSad(const FrameBuffer& ref, int mbx, int mby, Vec v) const;
  Vec Search(const FrameBuffer& ref, int refMode, int mbx, int mby, int firstBlock, int lastBlock,
             const std::vector<Vec>& starts, Vec base) const;

  // Stream.
  void PredictDcValues();
  void SetFrameFilter(const FrameControl& control);
  bool ForceOutOfLimits(int mby, MacroblockPlan& plan);
  void Reconstruct();
  void DecideReorder();
  void WriteHeader(BoolEncoder& e, const FrameControl& control);
  void WriteModeUpdates(BoolEncoder& e, FrameReport& r);
  void WriteVectorUpdates(BoolEncoder& e, FrameReport& r);
  void WriteCoefficientUpdates(BoolEncoder& e, FrameReport& r);
  void WriteMacroblockHeader(TokenSink& sink, const MacroblockPlan& plan, int previousMode);
  void WriteComponent(TokenSink& sink, int comp, int delta);
  std::vector<int> ModeSequencePrevious() const;
};

Encoder::Encoder(const EncoderConfig& config) : state_(std::make_unique<State>()) {
  state_->config = config;
  // Seed 0 becomes 1 because NextRandom would return 0 for ever from a zero state.
  state_->random = config.seed ? config.seed : 1;
}

Encoder::~Encoder() = default;

// Gives access to the live settings, which the next Encode call reads. Version, profile and
// separatedCoefficients are taken from `layout`, so changes to them wait for the next key frame.
EncoderConfig& Encoder::config() { return state_->config; }

// Encode ends by swapping the buffers, so the newest rebuilt picture is found in `previous`, not
// in `current`.
Picture Encoder::Reconstruction() const { return state_->previous.ToPicture(); }
Picture Encoder::Golden() const { return state_->golden.ToPicture(); }

Payload Encoder::Encode(const Picture& picture, const FrameControl& control, FrameReport* report) {
  FrameReport local;
  Payload p = state_->Encode(picture, control, report ? *report : local);
  return p;
}

// Offset from base() to the top left pixel of a block. Blocks 0 to 3 are the luma quadrants in
// raster order, 4 is U and 5 is V. For mbx 2, mby 1, b 3 the luma position is column 32 + 8 = 40
// and row 16 + 8 = 24.
int Encoder::State::BlockOffset(int mbx, int mby, int b) const {
  const FrameGeometry& g = geometry;
  if (b < 4)
    return static_cast<int>(g.LumaOrigin()) + (16 * mby + 8 * (b >> 1)) * g.lumaStride + 16 * mbx + 8 * (b & 1);
  return static_cast<int>(b == 4 ? g.UOrigin() : g.VOrigin()) + 8 * mby * g.chromaStride + 8 * mbx;
}

// Scans the neighbours for the first nonzero vector with the wanted reference kind (1 previous, 2
// golden), then goes on from there for a second one that differs from it. Zero vectors are passed
// over because modes 0 and 5 already express them.
Candidates Encoder::State::FindCandidates(int mbx, int mby, int kind) const {
  Candidates c;
  const int bc = geometry.borderedColumns;
  const int p = (mby + 3) * bc + mbx + 3;
  for (int i = 0; i < 12; ++i) {
    const int q = p + kNeighbour[i][0] * bc + kNeighbour[i][1];
    if (kRefKind[modeMap[static_cast<size_t>(q)]] == kind && !vectorMap[static_cast<size_t>(q)].zero()) {
      c.nearest = vectorMap[static_cast<size_t>(q)];
      c.nearestIndex = i;
      break;
    }
  }
  bool nearFound = false;
  // When nothing was found nearestIndex is 12, so this loop starts at 13 and does not run; near
  // stays zero.
  for (int j = c.nearestIndex + 1; j < 12; ++j) {
    const int q = p + kNeighbour[j][0] * bc + kNeighbour[j][1];
    const Vec v = vectorMap[static_cast<size_t>(q)];
    if (kRefKind[modeMap[static_cast<size_t>(q)]] == kind && !v.zero() && !(v == c.nearest)) {
      c.near = v;
      nearFound = true;
      break;
    }
  }
  // Context 1 means no candidate, 2 just nearest, and 0 both. The context of the previous-frame
  // candidates selects the mode probabilities, so it must be the one the decoder derives.
  c.context = c.nearestIndex == 12 ? 1 : nearFound ? 0 : 2;
  return c;
}

void Encoder::State::SetVectors(MacroblockPlan& plan, Vec v) {
  for (Vec& b : plan.blockVector) b = v;
}

void Encoder::State::SetFourVectors(MacroblockPlan& plan, const Vec* luma) {
  int sx = 0, sy = 0;
  for (int k = 0; k < 4; ++k) {
    plan.blockVector[k] = luma[k];
    sx += luma[k].x;
    sy += luma[k].y;
  }
  // Averages four components to the nearest integer, halves away from zero. A sum of 6 gives 8 >>
  // 2 = 2 and a sum of -6 gives -5 >> 2 = -2; adding 2 to negative sums as well would turn -6 into
  // -1.
  auto quarter = [](int s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; };
  plan.blockVector[4] = plan.blockVector[5] = Vec{quarter(sx), quarter(sy)};
}

// The decoder's vector limits for this macroblock's mode and vectors.
bool Encoder::State::WithinLimits(int mbx, int mby, const MacroblockPlan& plan) const {
  // Limits and positions are in quarter pixels, 64 to a macroblock. In the top row Y is 192 + v.y,
  // so v.y may go down to -184 before Y falls below 8.
  const int xMin = 8, xMax = geometry.borderedColumns * 64 + 376, yMin = 8, yMax = geometry.borderedRows * 64 - 8;
  const int col = mbx + 3, row = mby + 3;
  if (plan.mode != 7) {
    const Vec v = plan.blockVector[0];
    const int X = (col + 3) * 64 + v.x, Y = row * 64 + v.y;
    return X >= xMin && X + 64 < xMax && Y >= yMin && Y + 64 < yMax;
  }
  // With four vectors each luma block of 32 quarter pixels is tested at its own place. The derived
  // chroma vector is not part of the test.
  for (int k = 0; k < 4; ++k) {
    const Vec v = plan.blockVector[k];
    const int X = (col + 3) * 64 + 32 * (k % 2) + v.x, Y = row * 64 + 32 * (k / 2) + v.y;
    if (!(X >= xMin && X + 32 < xMax && Y >= yMin && Y + 32 < yMax)) return false;
  }
  return true;
}

// A vector for a size x size luma area at offset (dx, dy) in the macroblock that
// keeps every read inside the frame borders (or, for wide random vectors, the limits).
bool Encoder::State::Allowed(int mbx, int mby, int dx, int dy, int size, Vec v) const {
  if (config.randomSyntax && config.randomWideVectors) {
    // The probe carries v in each of its blocks, so an 8 x 8 area passes just when v would suit
    // all four quadrants of the macroblock.
    MacroblockPlan probe;
    probe.mode = size == 16 ? 2 : 7;
    for (Vec& b : probe.blockVector) b = v;
    return WithinLimits(mbx, mby, probe);
  }
  const int m = config.safeMargin;
  // The shift rounds down, and the extra 1 in the test below leaves room for the following pixel
  // that a fractional position reads. For a 16 pixel block at the right edge this makes even the
  // zero vector need a margin of at least 1.
  const int px = 16 * mbx + dx + (v.x >> 2), py = 16 * mby + dy + (v.y >> 2);
  return px >= -m && px + size + 1 <= geometry.width + m && py >= -m && py + size + 1 <= geometry.height + m;
}

void Encoder::State::Predict(int mbx, int mby, int b, int mode, Vec v, uint8_t* out) const {
  const FrameBuffer& ref = Reference(mode);
  const int stride = b < 4 ? geometry.lumaStride : geometry.chromaStride;
  // Uses the `filter` fields of the current frame, so SetFrameFilter has to run before any mode is
  // chosen. The result is 8 rows of 8 pixels without padding.
  BuildPrediction(filter, ref.base(), BlockOffset(mbx, mby, b), stride, b >= 4, v.x, v.y, out);
}

// Sum of absolute differences over luma blocks b0 to b1, with the prediction built as in
// Reconstruct. The reference follows from refMode, not from ref, so a golden search has to pass a
// golden mode.
int Encoder::State::LumaCost(const FrameBuffer& ref, int mbx, int mby, int b0, int b1, Vec v, int refMode) const {
  (void)ref;
  int sad = 0;
  uint8_t pred[64];
  for (int b = b0; b <= b1; ++b) {
    Predict(mbx, mby, b, refMode, v, pred);
    const int x0 = 16 * mbx + 8 * (b & 1), y0 = 16 * mby + 8 * (b >> 1);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) sad += std::abs(source->Y(x0 + c, y0 + r) - pred[r * 8 + c]);
  }
  return sad;
}

// A cheaper cost for whole macroblocks that compares pixels directly and drops the fraction.
// Search calls it with multiples of 4 only. The position may lie in the border, and callers check
// it with Allowed first.
int Encoder::State::IntegerSad(const FrameBuffer& ref, int mbx, int mby, Vec v) const {
  const int stride = geometry.lumaStride;
  const uint8_t* p = ref.plane(0) + static_cast<ptrdiff_t>(16 * mby + (v.y >> 2)) * stride + 16 * mbx + (v.x >> 2);
  int sad = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) sad += std::abs(source->Y(16 * mbx + c, 16 * mby + r) - p[r * stride + c]);
  return sad;
}

// Finds a good vector for the whole macroblock (blocks 0 to 3) or for one 8 x 8 block (firstBlock
// equal to lastBlock). It returns the zero vector if no tried position is permitted, so the result
// is not proof that Allowed holds.
Vec Encoder::State::Search(const FrameBuffer& ref, int refMode, int mbx, int mby, int firstBlock, int lastBlock,
                           const std::vector<Vec>& starts, Vec base) const {
  const int dx = firstBlock == lastBlock ? 8 * (firstBlock & 1) : 0;
  const int dy = firstBlock == lastBlock ? 8 * (firstBlock >> 1) : 0;
  const int size = firstBlock == lastBlock ? 8 : 16;
  const int range = config.searchRange * 4;
  // A component's delta from the base is sent with at most 8 magnitude bits, hence the limit of
  // 255 on each side.
  auto ok = [&](Vec v) {
    return std::abs(v.x - base.x) <= 255 && std::abs(v.y - base.y) <= 255 && std::abs(v.x) <= range + 255 &&
           std::abs(v.y) <= range + 255 && Allowed(mbx, mby, dx, dy, size, v);
  };
  auto cost = [&](Vec v) { return LumaCost(ref, mbx, mby, firstBlock, lastBlock, v, refMode); };
  const bool whole = size == 16;
  Vec best{};
  // The cost 1 << 30 stands for a forbidden start, so that any permitted position replaces it.
  int bestCost = ok(best) ? (whole ? IntegerSad(ref, mbx, mby, best) : cost(best)) : 1 << 30;
  for (Vec s : starts) {
    // Clearing the low two bits rounds down to a full pixel for negative values too: -5 becomes
    // -8.
    Vec v{s.x & ~3, s.y & ~3};
    if (!ok(v)) continue;
    const int c = whole ? IntegerSad(ref, mbx, mby, v) : cost(v);
    if (c < bestCost) bestCost = c, best = v;
  }
  // Full-pel diamond search, then quarter-pel refinement with the real filters.
  const Vec centre = best;
  // Steps are in quarter pixels: 32, 16, 8, 4 for a macroblock, which is 8 pixels down to 1. A
  // single block begins at 2 pixels, because its search starts from the vector already found for
  // the macroblock.
  for (int step = whole ? 32 : 8; step >= 4; step >>= 1) {
    for (int iter = 0; iter < 8; ++iter) {
      bool moved = false;
      // `best` can move inside this loop, so a later direction is tried from the improved
      // position. Distance is measured from `centre`, which keeps repeated moves within the range.
      for (Vec d : {Vec{step, 0}, Vec{-step, 0}, Vec{0, step}, Vec{0, -step}}) {
        const Vec v{best.x + d.x, best.y + d.y};
        if (std::abs(v.x - centre.x) > range || std::abs(v.y - centre.y) > range || !ok(v)) continue;
        const int c = whole ? IntegerSad(ref, mbx, mby, v) : cost(v);
        if (c < bestCost) bestCost = c, best = v, moved = true;
      }
      if (!moved) break;
    }
  }
  // The macroblock search so far used IntegerSad. The winner is scored again with the filtered
  // prediction, so that the refinement compares costs of the same kind.
  bestCost = ok(best) ? cost(best) : 1 << 30;
  for (int step : {2, 1}) {
    // Fixed for the step, so the eight neighbours form a square around one point even when `best`
    // changes; half a pixel first, then a quarter.
    const Vec around = best;
    for (int ddy = -step; ddy <= step; ddy += step)
      for (int ddx = -step; ddx <= step; ddx += step) {
        const Vec v{around.x + ddx, around.y + ddy};
        if ((ddx == 0 && ddy == 0) || !ok(v)) continue;
        const int c = cost(v);
        if (c < bestCost) bestCost = c, best = v;
      }
  }
  return best;
}

// One quarter pixel above what the decoder accepts, coded as a delta vector.
bool Encoder::State::ForceOutOfLimits(int mby, MacroblockPlan& plan) {
  // In the top row v.y is -192 + 7 = -185, so WithinLimits sees Y = 7 where 8 is the minimum.
  // Further down the needed delta grows, and past 255 it cannot be coded; the caller then chooses
  // a mode normally. Taking x from the base keeps the horizontal delta at 0.
  const Vec base = plan.prev.Base();
  const Vec v{base.x, -(mby + 3) * 64 + 8 - 1};
  if (std::abs(v.y - base.y) > 255) return false;
  plan.mode = 2;
  SetVectors(plan, v);
  plan.outOfLimits = true;
  return true;
}

// Picks the mode with the lowest sum of luma difference and lambda times estimated bits. Needs
// plan.prev and plan.golden filled in, and the frame's filter and source set.
void Encoder::State::ChooseMode(int mbx, int mby, MacroblockPlan& plan, bool forceOutOfLimits) {
  if (forceOutOfLimits && ForceOutOfLimits(mby, plan)) return;
  const int acFactor = tables::kAcQuant[quantiser] * 4;
  // Coarser quantisers make bits weigh more against distortion: an AC factor of 160 gives lambda
  // 10. The minimum of 1 keeps bits from becoming free.
  const int lambda = std::max(1, acFactor / 16);
  struct Option {
    int mode;
    Vec v;
    int cost;
  };
  std::vector<Option> options;
  const Candidates& pc = plan.prev;
  const Candidates& gc = plan.golden;
  // Modes whose vector needs no delta, with a fixed guess at their bits. If nearest is absent it
  // is zero, and mode 3 then predicts the same as mode 0 but costs one lambda more, so it cannot
  // win on cost.
  auto consider = [&](int mode, Vec v, int bits) {
    if (!Allowed(mbx, mby, 0, 0, 16, v)) return;
    options.push_back({mode, v, LumaCost(previous, mbx, mby, 0, 3, v, mode) + lambda * bits});
  };
  consider(0, {}, 1);
  consider(3, pc.nearest, 2);
  consider(4, pc.near, 3);
  consider(5, {}, 4);
  consider(8, gc.nearest, 5);
  consider(9, gc.near, 6);
  // The search starts from both candidates, but its limit on deltas is measured from Base(), the
  // value the vector will be coded against.
  const Vec v2 = Search(previous, 2, mbx, mby, 0, 3, {pc.nearest, pc.near}, pc.Base());
  options.push_back({2, v2,
                     LumaCost(previous, mbx, mby, 0, 3, v2, 2) +
                         lambda * static_cast<int>(3 + (ComponentCost(vectors, 0, v2.x - pc.Base().x) +
                                                        ComponentCost(vectors, 1, v2.y - pc.Base().y)) /
                                                           256)});
  // Without the thorough search the golden vector is simply its base, which makes both deltas 0
  // and avoids a second search.
  const Vec v6 =
      config.thoroughSearch ? Search(golden, 6, mbx, mby, 0, 3, {gc.nearest, gc.near}, gc.Base()) : gc.Base();
  if (Allowed(mbx, mby, 0, 0, 16, v6))
    options.push_back({6, v6,
                       LumaCost(golden, mbx, mby, 0, 3, v6, 6) +
                           lambda * static_cast<int>(5 + (ComponentCost(vectors, 0, v6.x - gc.Base().x) +
                                                          ComponentCost(vectors, 1, v6.y - gc.Base().y)) /
                                                             256)});
  // Intra: distance from the mean.
  {
    // Intra blocks are predicted from a flat 128, which leaves an even brightness in the DC value.
    // Distance from the mean therefore estimates the detail still to be coded; the 12 bits count
    // against choosing intra too readily.
    int sum = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) sum += source->Y(16 * mbx + c, 16 * mby + r);
    const int mean = sum / 256;
    int sad = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) sad += std::abs(source->Y(16 * mbx + c, 16 * mby + r) - mean);
    options.push_back({1, {}, sad + lambda * 12});
  }
  // Four vectors: each luma block picks zero, nearest, near or its own searched vector.
  Vec four[4];
  int fourSub[4];
  if (config.thoroughSearch || config.modeVariety) {
    // Eight bits for the mode and sub-modes, before the blocks add their own costs.
    int total = lambda * 8;
    for (int k = 0; k < 4; ++k) {
      // Sub-mode 0, the zero vector, is the starting point without an Allowed test. The
      // alternatives must be strictly cheaper: 3 takes nearest, 4 takes near, and 2 sends a vector
      // of its own.
      int best = LumaCost(previous, mbx, mby, k, k, {}, 7) + lambda * 1;
      four[k] = {};
      fourSub[k] = 0;
      if (Allowed(mbx, mby, 8 * (k & 1), 8 * (k >> 1), 8, pc.nearest)) {
        const int c = LumaCost(previous, mbx, mby, k, k, pc.nearest, 7) + lambda * 2;
        if (c < best) best = c, four[k] = pc.nearest, fourSub[k] = 3;
      }
      if (Allowed(mbx, mby, 8 * (k & 1), 8 * (k >> 1), 8, pc.near)) {
        const int c = LumaCost(previous, mbx, mby, k, k, pc.near, 7) + lambda * 2;
        if (c < best) best = c, four[k] = pc.near, fourSub[k] = 4;
      }
      const Vec vk = Search(previous, 7, mbx, mby, k, k, {v2}, pc.Base());
      const int c = LumaCost(previous, mbx, mby, k, k, vk, 7) +
                    lambda * static_cast<int>(2 + (ComponentCost(vectors, 0, vk.x - pc.Base().x) +
                                                   ComponentCost(vectors, 1, vk.y - pc.Base().y)) /
                                                      256);
      if (c < best) best = c, four[k] = vk, fourSub[k] = 2;
      total += best;
    }
    options.push_back({7, {}, total});
  }
  // The list is never empty, since modes 2 and 1 are added without a condition. On equal cost the
  // earlier option stays.
  Option chosen = options[0];
  for (const Option& o : options)
    if (o.cost < chosen.cost) chosen = o;
  if (config.modeVariety) {
    // About one macroblock in four gets a mode from the hash instead of the cheapest one. A hash
    // of 0x304 is divisible by 4 and asks for mode 3; if that mode was not among the options the
    // cheapest stays.
    const uint32_t h = Mix(static_cast<uint32_t>(frameIndex), static_cast<uint32_t>(mby * geometry.mbCols + mbx));
    if (h % 4 == 0) {
      const int forced = static_cast<int>((h >> 8) % 10);
      for (const Option& o : options)
        if (o.mode == forced) chosen = o;
    }
  }
  plan.mode = chosen.mode;
  if (chosen.mode == 7) {
    for (int k = 0; k < 4; ++k) plan.subMode[k] = fourSub[k];
    SetFourVectors(plan, four);
  } else {
    SetVectors(plan, chosen.v);
  }
}

// Draws modes and vectors without looking at the picture, to exercise the syntax. The result
// depends on the order of the draws from `random`, so adding or moving one changes the rest of the
// stream for a given seed.
void Encoder::State::ChooseRandomMode(int mbx, int mby, MacroblockPlan& plan, bool forceOutOfLimits) {
  auto rnd = [&](int n) { return static_cast<int>(NextRandom(random) % static_cast<uint32_t>(n)); };
  // A random vector near `base` that the area may take; false when none fits.
  auto randomVector = [&](Vec base, int dx, int dy, int size, Vec& out) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      // A spread of 7 stays within the short form of a delta, and 255 is the largest delta that
      // can be coded.
      const int spread = rnd(2) ? 7 : 255;
      const Vec v{base.x + rnd(2 * spread + 1) - spread, base.y + rnd(2 * spread + 1) - spread};
      if (Allowed(mbx, mby, dx, dy, size, v)) {
        out = v;
        return true;
      }
    }
    return false;
  };
  if (forceOutOfLimits && ForceOutOfLimits(mby, plan)) return;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Up to eight draws; a mode whose vectors do not fit is dropped by the `continue` inside the
    // switch, which goes on with this loop. What it left in the plan is overwritten or not read
    // for the next mode.
    const int mode = rnd(10);
    plan.mode = mode;
    switch (mode) {
      case 0:
      case 1:
      case 5: SetVectors(plan, {}); return;
      case 3:
      case 4:
      case 8:
      case 9: {
        const Candidates& c = mode < 5 ? plan.prev : plan.golden;
        const Vec v = (mode == 3 || mode == 8) ? c.nearest : c.near;
        if (!Allowed(mbx, mby, 0, 0, 16, v)) continue;
        SetVectors(plan, v);
        return;
      }
      case 2:
      case 6: {
        Vec v;
        if (!randomVector((mode == 2 ? plan.prev : plan.golden).Base(), 0, 0, 16, v)) continue;
        SetVectors(plan, v);
        return;
      }
      case 7: {
        Vec four[4];
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
          const int dx = 8 * (k & 1), dy = 8 * (k >> 1);
          // There is no sub-mode 1; these four values are the ones WriteMacroblockHeader maps to
          // two bits.
          plan.subMode[k] = std::array<int, 4>{0, 2, 3, 4}[static_cast<size_t>(rnd(4))];
          if (plan.subMode[k] == 0) four[k] = {};
          if (plan.subMode[k] == 3) four[k] = plan.prev.nearest;
          if (plan.subMode[k] == 4) four[k] = plan.prev.near;
          if (plan.subMode[k] == 2)
            ok = randomVector(plan.prev.Base(), dx, dy, 8, four[k]);
          else
            ok = Allowed(mbx, mby, dx, dy, 8, four[k]);
        }
        if (!ok) continue;
        SetFourVectors(plan, four);
        return;
      }
    }
  }
  // No draw fitted, so fall back to mode 0 with zero vectors.
  plan.mode = 0;
  SetVectors(plan, {});
}

// Predicts the six blocks and stores their quantised differences in plan.actual. The predictions
// must equal those of Reconstruct, or the coded residual would correct a picture the decoder does
// not have.
void Encoder::State::ComputeBlocks(int mbx, int mby, MacroblockPlan& plan) {
  const int dcFactor = tables::kDcQuant[quantiser] * 4, acFactor = tables::kAcQuant[quantiser] * 4;
  for (int b = 0; b < 6; ++b) {
    const int x0 = b < 4 ? 16 * mbx + 8 * (b & 1) : 8 * mbx;
    const int y0 = b < 4 ? 16 * mby + 8 * (b >> 1) : 8 * mby;
    // The source is the padded copy, so chroma planes are exactly half as wide and blocks at the
    // edges read inside the planes.
    const int w = b < 4 ? source->width : source->width / 2;
    const uint8_t* src = b < 4 ? source->y.data() : b == 4 ? source->u.data() : source->v.data();
    uint8_t pred[64];
    if (plan.mode == 1) {
      std::memset(pred, 128, sizeof pred);
    } else if (!kHasVector[plan.mode]) {
      const FrameBuffer& ref = Reference(plan.mode);
      const int stride = b < 4 ? geometry.lumaStride : geometry.chromaStride;
      const uint8_t* r = ref.base() + BlockOffset(mbx, mby, b);
      for (int row = 0; row < 8; ++row) std::memcpy(pred + row * 8, r + row * stride, 8);
    } else {
      Predict(mbx, mby, b, plan.mode, plan.blockVector[b], pred);
    }
    int16_t residual[64];
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        residual[row * 8 + col] = static_cast<int16_t>(
            src[static_cast<size_t>(y0 + row) * static_cast<size_t>(w) + static_cast<size_t>(x0 + col)] -
            pred[row * 8 + col]);
    // The DC value is still absolute here; PredictDcValues later makes the coded difference from
    // it.
    ForwardTransformQuantise(residual, dcFactor, acFactor, plan.actual[b]);
  }
}

void Encoder::State::RandomBlocks(MacroblockPlan& plan) {
  for (int b = 0; b < 6; ++b) {
    int16_t* a = plan.actual[b];
    std::memset(a, 0, sizeof plan.actual[b]);
    // Four equally likely kinds: empty, DC alone, up to 4 values, up to 16 values. Positions can
    // repeat, in which case the later value wins, and a drawn value may be 0.
    const uint32_t kind = NextRandom(random) % 4;
    if (kind == 0) continue;
    const int count = kind == 1 ? 1 : kind == 2 ? 4 : 16;
    for (int i = 0; i < count; ++i) {
      const int z = static_cast<int>(NextRandom(random) % (kind == 1 ? 1 : 64));
      // One draw in eight uses the configured magnitude, the others stay within 4. With big = 4
      // the value is r % 9 - 4.
      const int big = NextRandom(random) % 8 == 0 ? config.randomMagnitude : 4;
      int v = static_cast<int>(NextRandom(random) % static_cast<uint32_t>(2 * big + 1)) - big;
      a[z] = static_cast<int16_t>(v);
    }
  }
}

// Chooses the table that gives coefficient positions 1 to 63 a class from 0 to 15 and rebuilds the
// scan from it. It has to run before scan indices are taken from the blocks.
void Encoder::State::DecideReorder() {
  const ReorderUpdates mode = config.reorder;
  pendingReorder = false;
  if (mode == ReorderUpdates::None) return;
  uint8_t table[64];
  std::memcpy(table, coef.reorder, sizeof table);
  if (mode == ReorderUpdates::Custom) {
    for (int pos = 1; pos < 64; ++pos)
      table[pos] = static_cast<uint8_t>(config.customReorder[static_cast<size_t>(pos)] & 15);
  } else if (mode == ReorderUpdates::Random) {
    for (int pos = 1; pos < 64; ++pos)
      if (NextRandom(random) % 3 == 0) table[pos] = static_cast<uint8_t>(NextRandom(random) % 16);
  } else {
    // Order the positions by how often they hold a nonzero value.
    uint32_t count[64] = {};
    // A macroblock that ended the frame early still has zero coefficients and so adds nothing to
    // the counts.
    for (int i = 0; i < planned; ++i)
      for (int b = 0; b < 6; ++b)
        for (int z = 1; z < 64; ++z) count[z] += plans[static_cast<size_t>(i)].actual[b][z] != 0;
    int order[63];
    for (int i = 0; i < 63; ++i) order[i] = i + 1;
    // Stable, so positions with equal counts stay in ascending order and the outcome does not
    // depend on the library.
    std::stable_sort(order, order + 63, [&](int a, int b) { return count[a] > count[b]; });
    // Spreads 63 ranks over 16 classes: ranks 0 to 3 give 0, rank 4 gives 64 / 63 = 1, and rank 62
    // gives 992 / 63 = 15.
    for (int rank = 0; rank < 63; ++rank) table[order[rank]] = static_cast<uint8_t>(rank * 16 / 63);
  }
  std::memcpy(oldReorder, coef.reorder, sizeof oldReorder);
  // An unchanged table is not sent; the frame then spends just the one flag saying so.
  if (std::memcmp(table, coef.reorder, sizeof table) == 0) return;
  std::memcpy(coef.reorder, table, sizeof table);
  coef.RebuildScan(layout.version);
  pendingReorder = true;
}

// Rebuilds the planned macroblocks in `current` as the decoder will. Needs the final DC values and
// each block's lastIndex. From an abandoned macroblock on, `current` is left untouched.
void Encoder::State::Reconstruct() {
  widened = 0;
  for (int i = 0; i < planned; ++i) {
    MacroblockPlan& plan = plans[static_cast<size_t>(i)];
    if (plan.outOfLimits) break;
    const int mbx = i % geometry.mbCols, mby = i / geometry.mbCols;
    for (int b = 0; b < 6; ++b) {
      // The decoder picks the variant by the end position of the block; a
      // variant that would miss a coded value gives way to one that covers it.
      TransformVariant variant = VariantForSelector(SelectorFor(coef, plan.lastIndex[b]));
      int highest = 0;
      for (int z = 63; z > 0; --z)
        if (plan.blocks[b].values[z] != 0) {
          highest = z;
          break;
        }
      // Relies on the enumerators of TransformVariant growing with the area they cover.
      if (VariantCovering(highest) > variant) {
        variant = VariantCovering(highest);
        ++widened;
      }
      int16_t residual[64];
      // Takes `actual`, with the full DC value, and not the coded difference in `blocks`.
      InverseTransform(variant, plan.actual[b], factors, residual);
      const int offset = BlockOffset(mbx, mby, b);
      const int stride = b < 4 ? geometry.lumaStride : geometry.chromaStride;
      uint8_t* dst = current.base() + offset;
      if (plan.mode == 1) {
        IntraStore(dst, stride, residual);
      } else if (!kHasVector[plan.mode]) {
        CopyAdd(dst, Reference(plan.mode).base() + offset, stride, residual);
      } else {
        uint8_t pred[64];
        Predict(mbx, mby, b, plan.mode, plan.blockVector[b], pred);
        PredictionAdd(dst, stride, pred, residual);
      }
    }
  }
}

// The filter fields the decoder will hold for this frame, from what the header sends.
void Encoder::State::SetFrameFilter(const FrameControl& control) {
  const EncoderConfig& c = config;
  // Mirrors filterFields in WriteHeader. On key frames up to version 7 the held threshold is 32
  // times the one sent, so 5 is held as 160. The selection 16 lies outside the 4-bit field and
  // stands for streams that do not send one.
  auto fromFields = [&](bool keyFrame) {
    filter.filterMode = c.filterMode;
    if (c.filterMode == 2) {
      filter.varianceThreshold = keyFrame && layout.version <= 7 ? c.varianceThreshold << 5 : c.varianceThreshold;
      filter.vectorLengthCode = c.vectorLengthCode;
    }
    filter.filterSelection = layout.version > 7 ? c.filterSelection : 16;
  };
  // Profile 0 sends none of these fields, so the held values remain. The same goes for an inter
  // frame above version 7 without sendFilterFields: the fields of an earlier frame stay in force.
  if (layout.profile != 0) {
    if (key) {
      fromFields(true);
    } else {
      // Setting 0 is off and 3 is kept; anything else becomes 2, because the header has one flag
      // for on and one to tell 3 from 2.
      filter.interFilterBits = c.loopFilter == 0 ? 0 : c.loopFilter == 3 ? 3 : 2;
      if (layout.version <= 7)
        filter.filterSelection = 16;
      else if (control.sendFilterFields)
        fromFields(false);
    }
  }
  filter.profile = layout.profile;
  filter.quantiser = quantiser;
}

void Encoder::State::WriteHeader(BoolEncoder& e, const FrameControl& control) {
  const EncoderConfig& c = config;
  auto filterFields = [&]() {
    // Mode 2 is flagged with a 1 and followed by its two parameters; otherwise a 0 is followed by
    // one bit that tells mode 0 from mode 1.
    if (c.filterMode == 2) {
      e.EncodeBool(1, 128);
      e.EncodeLiteral(static_cast<uint32_t>(c.varianceThreshold), 5);
      e.EncodeLiteral(static_cast<uint32_t>(c.vectorLengthCode), 3);
    } else {
      e.EncodeBool(0, 128);
      e.EncodeBool(c.filterMode, 128);
    }
    if (layout.version > 7) e.EncodeLiteral(static_cast<uint32_t>(c.filterSelection), 4);
  };
  if (key) {
    // Sizes are counted in macroblocks, rows before columns, and the pair is written twice. The
    // 8-bit fields are the reason Encode rejects more than 255 in either direction.
    e.EncodeLiteral(static_cast<uint32_t>(geometry.mbRows), 8);
    e.EncodeLiteral(static_cast<uint32_t>(geometry.mbCols), 8);
    e.EncodeLiteral(static_cast<uint32_t>(geometry.mbRows), 8);
    e.EncodeLiteral(static_cast<uint32_t>(geometry.mbCols), 8);
    e.EncodeLiteral(0, 2);
    if (layout.profile != 0) filterFields();
  } else {
    e.EncodeBool(control.goldenRefresh, 128);
    if (layout.profile != 0) {
      e.EncodeBool(filter.interFilterBits != 0, 128);
      if (filter.interFilterBits != 0) e.EncodeBool(filter.interFilterBits == 3, 128);
      if (layout.version > 7) {
        e.EncodeBool(control.sendFilterFields, 128);
        if (control.sendFilterFields) filterFields();
      }
    }
  }
  e.EncodeBool(useHuffman, 128);
}

namespace {

// Price in 1/256 bit of coding `mode` after mode j in context c. The paths repeat the tree in
// WriteMacroblockHeader: mode 4, for instance, is "no repeat", then 0 at t[0], 1 at t[1] and 1 at
// t[4]. Both must change together.
uint32_t ModeCost(const ModeModels& m, int c, int j, int mode) {
  if (mode == j) return BitCost(1, m.repeatProbs[c][j]);
  const uint8_t* t = m.treeProbs[c][j];
  uint32_t cost = BitCost(0, m.repeatProbs[c][j]);
  switch (mode) {
    case 0: return cost + BitCost(0, t[0]) + BitCost(0, t[1]) + BitCost(0, t[3]);
    case 2: return cost + BitCost(0, t[0]) + BitCost(0, t[1]) + BitCost(1, t[3]);
    case 3: return cost + BitCost(0, t[0]) + BitCost(1, t[1]) + BitCost(0, t[4]);
    case 4: return cost + BitCost(0, t[0]) + BitCost(1, t[1]) + BitCost(1, t[4]);
    case 1: return cost + BitCost(1, t[0]) + BitCost(0, t[2]) + BitCost(0, t[5]);
    case 7: return cost + BitCost(1, t[0]) + BitCost(0, t[2]) + BitCost(1, t[5]);
    case 5: return cost + BitCost(1, t[0]) + BitCost(1, t[2]) + BitCost(0, t[6]) + BitCost(0, t[7]);
    case 6: return cost + BitCost(1, t[0]) + BitCost(1, t[2]) + BitCost(0, t[6]) + BitCost(1, t[7]);
    case 8: return cost + BitCost(1, t[0]) + BitCost(1, t[2]) + BitCost(1, t[6]) + BitCost(0, t[8]);
    default: return cost + BitCost(1, t[0]) + BitCost(1, t[2]) + BitCost(1, t[6]) + BitCost(1, t[8]);
  }
}

// Writes a weight change that must be a multiple of 4 within -508..508. Magnitudes up to 24 have
// short codes; others send m / 4 in 7 bits, so -28 is written as nonzero, negative, two escape
// decisions and the literal 7.
void WriteModeDelta(BoolEncoder& e, int delta) {
  if (delta == 0) {
    e.EncodeBool(0, 205);
    return;
  }
  e.EncodeBool(1, 205);
  e.EncodeBit(delta < 0);
  const int m = std::abs(delta);
  if (m == 4 || m == 8) {
    e.EncodeBool(0, 171);
    e.EncodeBool(m == 4, 83);
  } else if (m == 12 || m == 16 || m == 20 || m == 24) {
    e.EncodeBool(1, 171);
    e.EncodeBool(0, 199);
    e.EncodeBool(m == 12, 140);
    if (m == 12) return;
    e.EncodeBool(m == 16, 125);
    if (m == 16) return;
    e.EncodeBool(m == 20, 104);
  } else {
    e.EncodeBool(1, 171);
    e.EncodeBool(1, 199);
    e.EncodeLiteral(static_cast<uint32_t>(m / 4), 7);
  }
}

// Whether sending a new probability for these counts pays; newProb receives it.
bool WorthUpdating(const uint32_t* n, int current, int updateProb, int& newProb) {
  const uint32_t total = n[0] + n[1];
  if (total == 0) return false;
  // The share of zeros scaled to 256 and rounded: counts 30 and 10 give (7680 + 20) / 40 = 192.
  // The clamp keeps both outcomes codable.
  const int target = std::clamp(static_cast<int>((256 * n[0] + total / 2) / total), 1, 255);
  // Judge the value that survives the 7-bit field, since that is what the decoder will use.
  const int p = ProbabilityFromSeven(SevenFromProbability(target));
  // Bits gained on this frame's decisions, less the 7 bits of the value and the difference between
  // sending the update flag as 1 and as 0. Later frames are not considered.
  const int64_t saving = static_cast<int64_t>(n[0]) * (static_cast<int64_t>(BitCost(0, current)) - BitCost(0, p)) +
                         static_cast<int64_t>(n[1]) * (static_cast<int64_t>(BitCost(1, current)) - BitCost(1, p)) -
                         (7 * 256 + static_cast<int64_t>(BitCost(1, updateProb)) - BitCost(0, updateProb));
  newProb = p;
  return saving > 0;
}

}  // namespace

// For each planned macroblock, the mode coded before it. The sequence starts at 0 and runs on
// across rows, as previousMode does in Encode.
std::vector<int> Encoder::State::ModeSequencePrevious() const {
  std::vector<int> previousModes(static_cast<size_t>(planned));
  int prev = 0;
  for (int i = 0; i < planned; ++i) {
    previousModes[static_cast<size_t>(i)] = prev;
    prev = plans[static_cast<size_t>(i)].mode;
  }
  return previousModes;
}

// For each of the three contexts, optionally replaces the mode weights by a table entry, then
// optionally adjusts them by deltas. The deltas apply on top of a replacement, so this order has
// to stay.
void Encoder::State::WriteModeUpdates(BoolEncoder& e, FrameReport& r) {
  const ModeUpdates how = config.modeUpdates;
  const std::vector<int> prevModes = ModeSequencePrevious();
  for (int c = 0; c < 3; ++c) {
    auto frameCost = [&](const ModeModels& m) {
      uint64_t cost = 0;
      for (int i = 0; i < planned; ++i) {
        const MacroblockPlan& p = plans[static_cast<size_t>(i)];
        if (p.prev.context == c) cost += ModeCost(m, c, prevModes[static_cast<size_t>(i)], p.mode);
      }
      return cost;
    };
    int chosen = -1;
    if (how == ModeUpdates::WeightVectors || how == ModeUpdates::Both) {
      ModeModels trial = modes;
      trial.Derive();
      // A table entry must beat the present weights by more than five bits, about the price of its
      // index and flag. When the whole cost is below that, best is 0 and no entry can win.
      uint64_t best = frameCost(trial) > 5 * 256 ? frameCost(trial) - 5 * 256 : 0;
      for (int v = 0; v < 16; ++v) {
        std::memcpy(trial.repeat[c], tables::kModeWeightRepeat[c][v], 10);
        std::memcpy(trial.choice[c], tables::kModeWeightChoice[c][v], 10);
        trial.Derive();
        const uint64_t cost = frameCost(trial);
        // With Both, entry 15 is taken if no other one paid, so that this mode always sends an
        // entry.
        if (cost < best || (how == ModeUpdates::Both && chosen < 0 && v == 15)) best = cost, chosen = v;
      }
    }
    e.EncodeBool(chosen >= 0, 174);
    if (chosen >= 0) {
      e.EncodeLiteral(static_cast<uint32_t>(chosen), 4);
      std::memcpy(modes.repeat[c], tables::kModeWeightRepeat[c][chosen], 10);
      std::memcpy(modes.choice[c], tables::kModeWeightChoice[c][chosen], 10);
      r.modeWeightVectorsSent = true;
    }
    const bool deltas = how == ModeUpdates::Deltas || how == ModeUpdates::Both;
    e.EncodeBool(deltas, 254);
    if (deltas) {
      // Move the weights toward this frame's mode frequencies.
      int changed[10] = {}, total = 0, repeats[10] = {}, prevCount[10] = {};
      for (int i = 0; i < planned; ++i) {
        const MacroblockPlan& p = plans[static_cast<size_t>(i)];
        if (p.prev.context != c) continue;
        const int j = prevModes[static_cast<size_t>(i)];
        ++prevCount[j];
        // Repeats are counted apart, because a repeated mode is settled by the first decision and
        // never reaches the tree that the choice weights shape.
        if (p.mode == j)
          ++repeats[j];
        else
          ++changed[p.mode], ++total;
      }
      for (int k = 0; k < 10; ++k) {
        // Aims at 2 + 200 times the observed share: 30 repeats out of 40 give 2 + 6000 / 40 = 152.
        // Without observations the target is the present weight, and the delta is 0.
        const int targetRepeat = prevCount[k] ? 2 + 200 * repeats[k] / prevCount[k] : modes.repeat[c][k];
        const int targetChoice = total ? 2 + 200 * changed[k] / total : modes.choice[c][k];
        for (uint8_t* w : {&modes.repeat[c][k], &modes.choice[c][k]}) {
          const int target = w == &modes.repeat[c][k] ? targetRepeat : targetChoice;
          // Rounds toward zero to a multiple of 4: from weight 101 to target 152 the delta is 48,
          // not 51.
          const int delta = std::clamp((target - *w) / 4 * 4, -508, 508);
          WriteModeDelta(e, delta);
          *w = static_cast<uint8_t>(std::clamp(*w + delta, 0, 255));
        }
      }
      r.modeDeltasSent = true;
    }
  }
  // Turns the new weights into probabilities. Until this has run, macroblock headers would be
  // coded with the old ones.
  modes.Derive();
}

void Encoder::State::WriteVectorUpdates(BoolEncoder& e, FrameReport& r) {
  // A dry run of the macroblock headers. The sink looks counts up by the address of a probability,
  // which is why the writers pass pointers into the models and not values.
  CountingSink counts(&vectors, sizeof vectors);
  int prev = 0;
  for (int i = 0; i < planned; ++i) {
    WriteMacroblockHeader(counts, plans[static_cast<size_t>(i)], prev);
    prev = plans[static_cast<size_t>(i)].mode;
  }
  auto one = [&](int comp, int index) {
    uint8_t* slot = vectors.Slot(comp, index);
    const int up = tables::kVectorUpdateProbs[comp][index];
    int p = *slot;
    bool update = false;
    if (config.randomSyntax) {
      update = NextRandom(random) % 6 == 0;
      p = ProbabilityFromSeven(static_cast<int>(NextRandom(random) % 128));
    } else if (config.vectorUpdates) {
      update = WorthUpdating(counts.CountsOf(slot), *slot, up, p);
    }
    e.EncodeBool(update, up);
    if (update) {
      e.EncodeLiteral(static_cast<uint32_t>(SevenFromProbability(p)), 7);
      *slot = static_cast<uint8_t>(ProbabilityFromSeven(SevenFromProbability(p)));
      ++r.vectorUpdatesSent;
    }
  };
  // Three passes in stream order: slots 0 and 1 of both components, then 2 to 8 of both, then 9 to
  // 16. Each slot is changed as soon as its update is sent; the counts were taken beforehand and
  // do not depend on it.
  for (int comp = 0; comp < 2; ++comp) one(comp, 0), one(comp, 1);
  for (int comp = 0; comp < 2; ++comp)
    for (int i = 2; i < 9; ++i) one(comp, i);
  for (int comp = 0; comp < 2; ++comp)
    for (int i = 9; i < 17; ++i) one(comp, i);
}

void Encoder::State::WriteCoefficientUpdates(BoolEncoder& e, FrameReport& r) {
  // Decisions of this frame's tokens on each probability, taken as on the boolean path.
  CountingSink counts(&coef, sizeof coef);
  {
    // Uses the same walk and the same neighbour flags as the final write in Encode, so the
    // decisions are counted under the probabilities that will code them.
    DcFlagContext flags;
    flags.StartFrame(geometry.mbCols);
    for (int i = 0; i < planned; ++i) {
      const MacroblockPlan& p = plans[static_cast<size_t>(i)];
      if (p.outOfLimits) break;
      const int mbx = i % geometry.mbCols;
      if (mbx == 0) flags.StartRow();
      for (int b = 0; b < 6; ++b) WriteBoolBlock(counts, coef, p.blocks[b], flags.Above(mbx, b), flags.Left(b));
    }
  }
  // Random syntax overrides the configured way of choosing updates.
  const CoefficientUpdates how = config.randomSyntax ? CoefficientUpdates::Random : config.coefficientUpdates;
  auto decide = [&](const uint8_t* slot, int current, int updateProb, int& p) {
    if (how == CoefficientUpdates::None) return false;
    if (how == CoefficientUpdates::Random) {
      p = ProbabilityFromSeven(static_cast<int>(NextRandom(random) % 128));
      return NextRandom(random) % 8 == 0;
    }
    return WorthUpdating(counts.CountsOf(slot), current, updateProb, p);
  };
  // Writes the flag and, if set, the 7-bit value, and returns the probability as the decoder will
  // hold it. Without an update p is not written and callers ignore the result.
  auto send = [&](bool update, int updateProb, int p) {
    e.EncodeBool(update, updateProb);
    if (update) {
      e.EncodeLiteral(static_cast<uint32_t>(SevenFromProbability(p)), 7);
      ++r.coefficientUpdatesSent;
    }
    return ProbabilityFromSeven(SevenFromProbability(p));
  };
  // On key frames an entry without an update takes the value last sent for the same node, or 128
  // if there was none. If dc[0][5] is sent as 200, dc[1][5] and then the AC entries of node 5
  // start from 200. Inter frames keep their stored values.
  int def[11];
  for (int& d : def) d = 128;
  for (int t = 0; t < 2; ++t)
    for (int node = 0; node < 11; ++node) {
      const int current = key ? def[node] : coef.dc[t][node];
      const int up = tables::kDcUpdateProbs[t][node];
      int p = current;
      bool update = false;
      if (node == 0 || (node >= 2 && node <= 4)) {
        // These nodes act through the DC context probabilities.
        if (how == CoefficientUpdates::Random) {
          // The null slot is fine here, as the random choice does not look at the counts.
          update = decide(nullptr, current, up, p);
        } else if (how == CoefficientUpdates::Optimal) {
          // Changing one base probability moves three derived ones, one per context. The cost
          // therefore adds up the decisions of the three contexts, each at the value the base
          // would give it.
          auto cost = [&](int prob) {
            uint64_t c = 0;
            for (int ctx = 0; ctx < 3; ++ctx) {
              const int v = std::clamp(
                  ((prob * tables::kDcContextA[node][ctx] + 128) >> 8) + tables::kDcContextB[node][ctx], 1, 255);
              const uint32_t* n = counts.CountsOf(&coef.dcContext[t][ctx][node]);
              c += static_cast<uint64_t>(n[0]) * BitCost(0, v) + static_cast<uint64_t>(n[1]) * BitCost(1, v);
            }
            return c;
          };
          const uint64_t now = cost(current);
          uint64_t best = now;
          // Tries each of the 128 values the field can carry, since the clamped mapping has no
          // simple best answer.
          for (int v = 0; v < 128; ++v) {
            const uint64_t c = cost(ProbabilityFromSeven(v));
            if (c < best) best = c, p = ProbabilityFromSeven(v);
          }
          update = now > best + 7 * 256 + BitCost(1, up) - BitCost(0, up);
        }
      } else if (node != 1) {
        update = decide(&coef.dc[t][node], current, up, p);
      }
      if (update) {
        p = send(true, up, p);
        def[node] = p;
        coef.dc[t][node] = static_cast<uint8_t>(p);
      } else {
        send(false, up, 0);
        coef.dc[t][node] = static_cast<uint8_t>(current);
      }
    }
  // Key frames have reset the run probabilities already.
  e.EncodeBool(pendingReorder, 128);
  // coef.reorder already holds the new table, so what changed is found by comparing with the saved
  // one. Unchanged positions cost one flag, changed ones four bits more.
  if (pendingReorder) {
    for (int pos = 1; pos < 64; ++pos) {
      const bool changed = coef.reorder[pos] != oldReorder[pos];
      e.EncodeBool(changed, tables::kReorderUpdateProbs[pos]);
      if (changed) e.EncodeLiteral(coef.reorder[pos], 4);
    }
    r.reorderSent = true;
  }
  for (int g = 0; g < 2; ++g)
    for (int node = 0; node < 14; ++node) {
      const int up = tables::kRunUpdateProbs[g][node];
      int p = coef.run[g][node];
      if (decide(&coef.run[g][node], coef.run[g][node], up, p))
        coef.run[g][node] = static_cast<uint8_t>(send(true, up, p));
      else
        send(false, up, 0);
    }
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t < 2; ++t)
      for (int band = 0; band < 6; ++band)
        for (int node = 0; node < 11; ++node) {
          // Stream order is c, then t, while the model is indexed [t][c] and the update table
          // [c][t].
          uint8_t* slot = &coef.ac[t][c][band][node];
          const int current = key ? def[node] : *slot;
          const int up = tables::kAcUpdateProbs[c][t][band][node];
          int p = current;
          if (decide(slot, current, up, p)) {
            p = send(true, up, p);
            def[node] = p;
            *slot = static_cast<uint8_t>(p);
          } else {
            send(false, up, 0);
            *slot = static_cast<uint8_t>(current);
          }
        }
  // The contexts still reflect the old dc values until now; the block writers that follow need the
  // derived ones.
  coef.DeriveDcContext();
}

// Writes the magnitude and then the sign, for deltas within -255..255. A delta of -5 becomes
// short, 1 at s[0], 0 at s[4], 1 at s[5], then the sign 1.
void Encoder::State::WriteComponent(TokenSink& sink, int comp, int delta) {
  const int d = std::abs(delta);
  if (d >= 8) {
    sink.Bool(1, &vectors.isLong[comp]);
    for (int i : {0, 1, 2, 7, 6, 5, 4}) sink.Bool((d >> i) & 1, &vectors.longBits[comp][i]);
    // Bit 3 comes last because the higher bits decide whether it is needed. For 11 they are zero,
    // and as a long delta is at least 8, bit 3 must be 1 and is left out; for 19 it is sent.
    if (d & 0xF0) sink.Bool((d >> 3) & 1, &vectors.longBits[comp][3]);
  } else {
    sink.Bool(0, &vectors.isLong[comp]);
    const uint8_t* s = vectors.shortTree[comp];
    if (d >= 4) {
      sink.Bool(1, &s[0]);
      if (d >= 6) {
        sink.Bool(1, &s[4]);
        sink.Bool(d - 6, &s[6]);
      } else {
        sink.Bool(0, &s[4]);
        sink.Bool(d - 4, &s[5]);
      }
    } else {
      sink.Bool(0, &s[0]);
      if (d >= 2) {
        sink.Bool(1, &s[1]);
        sink.Bool(d - 2, &s[3]);
      } else {
        sink.Bool(0, &s[1]);
        sink.Bool(d, &s[2]);
      }
    }
  }
  // Zero has no sign, so nothing is sent for it.
  if (d != 0) sink.Bool(delta < 0, &vectors.sign[comp]);
}

// Writes mode and vectors of one macroblock. It runs twice per inter frame, first into a counting
// sink and then into the stream, and must not change any state.
void Encoder::State::WriteMacroblockHeader(TokenSink& sink, const MacroblockPlan& plan, int previousMode) {
  const int c = plan.prev.context, j = previousMode, m = plan.mode;
  const uint8_t* rp = &modes.repeatProbs[c][j];
  const uint8_t* t = modes.treeProbs[c][j];
  if (m == j) {
    sink.Bool(1, rp);
  } else {
    sink.Bool(0, rp);
    const bool upper = m == 1 || m == 5 || m == 6 || m == 7 || m == 8 || m == 9;
    sink.Bool(upper, &t[0]);
    if (!upper) {
      const bool nearish = m == 3 || m == 4;
      sink.Bool(nearish, &t[1]);
      if (nearish)
        sink.Bool(m == 4, &t[4]);
      else
        sink.Bool(m == 2, &t[3]);
    } else {
      const bool golden = m == 5 || m == 6 || m == 8 || m == 9;
      sink.Bool(golden, &t[2]);
      if (!golden) {
        sink.Bool(m == 7, &t[5]);
      } else {
        const bool nearGolden = m == 8 || m == 9;
        sink.Bool(nearGolden, &t[6]);
        if (nearGolden)
          sink.Bool(m == 9, &t[8]);
        else
          sink.Bool(m == 6, &t[7]);
      }
    }
  }
  if (m == 2 || m == 6) {
    const Vec base = (m == 2 ? plan.prev : plan.golden).Base();
    WriteComponent(sink, 0, plan.blockVector[0].x - base.x);
    WriteComponent(sink, 1, plan.blockVector[0].y - base.y);
  } else if (m == 7) {
    for (int k = 0; k < 4; ++k) {
      // Sub-modes 0, 2, 3, 4 become 0, 1, 2, 3. The four of them are written before any vector, so
      // the vectors need a second loop.
      const int v = plan.subMode[k] == 0 ? 0 : plan.subMode[k] - 1;
      sink.Bit(v >> 1);
      sink.Bit(v & 1);
    }
    const Vec base = plan.prev.Base();
    for (int k = 0; k < 4; ++k)
      if (plan.subMode[k] == 2) {
        WriteComponent(sink, 0, plan.blockVector[k].x - base.x);
        WriteComponent(sink, 1, plan.blockVector[k].y - base.y);
      }
  }
}

// Replaces each block's DC value by its difference from a prediction and fills in plan.blocks.
// Prediction uses neighbours with the same reference kind: the mean of left and above, else
// whichever exists, else the last DC coded for that plane and kind.
void Encoder::State::PredictDcValues() {
  struct Entry {
    // 4 matches none of the kinds 0 to 2, so a fresh entry counts as no neighbour.
    int ref = 4;
    int dc = 0;
  };
  const int cols = geometry.mbCols;
  std::vector<Entry> lumaAbove(static_cast<size_t>(2 * cols + 8)), uAbove(static_cast<size_t>(cols + 8)),
      vAbove(static_cast<size_t>(cols + 8));
  Entry left[4];
  int previousDc[3][4] = {};
  previousDc[1][0] = previousDc[2][0] = 128;
  for (int i = 0; i < planned; ++i) {
    MacroblockPlan& plan = plans[static_cast<size_t>(i)];
    if (plan.outOfLimits) break;
    const int mbx = i % cols;
    if (mbx == 0)
      for (Entry& e : left) e = Entry{};
    const int ref = kRefKind[plan.mode];
    for (int b = 0; b < 6; ++b) {
      const int plane = b < 4 ? 0 : b - 3;
      // Left entries are 0 for the upper luma blocks, 1 for the lower ones, 2 for U and 3 for V.
      // Above entries have one column per luma block and one per chroma block.
      Entry& l = left[b < 2 ? 0 : b < 4 ? 1 : b - 2];
      Entry& a = b < 4 ? lumaAbove[static_cast<size_t>(6 + 2 * mbx + (b & 1))]
                       : (b == 4 ? uAbove : vAbove)[static_cast<size_t>(3 + mbx)];
      int pred = previousDc[plane][ref];
      if (l.ref == ref) pred = l.dc;
      if (a.ref == ref) {
        pred = a.dc;
        if (l.ref == ref) {
          const int sum = l.dc + a.dc;
          // Halves toward zero for both signs: 3 gives 1, and -3 gives (-3 + 1) >> 1 = -1.
          pred = static_cast<int16_t>(sum) < 0 ? (sum + 1) >> 1 : sum >> 1;
        }
      }
      // If the difference has to be clamped, the DC value itself is set to what the decoder will
      // compute. Otherwise the reconstruction and later predictions would drift apart from the
      // decoder's.
      const int coded = std::clamp(plan.actual[b][0] - pred, -kMaxTokenMagnitude, kMaxTokenMagnitude);
      const int16_t actual = static_cast<int16_t>(coded + pred);
      plan.actual[b][0] = actual;
      CodedBlock& cb = plan.blocks[b];
      std::memcpy(cb.values, plan.actual[b], sizeof cb.values);
      cb.values[0] = static_cast<int16_t>(coded);
      cb.planeType = b < 4 ? 0 : 1;
      previousDc[plane][ref] = actual;
      // Within a macroblock this also serves its own blocks: block 0 becomes the left neighbour of
      // block 1 and the one above block 2.
      a = l = Entry{ref, actual};
    }
  }
}

Payload Encoder::State::Encode(const Picture& picture, const FrameControl& control, FrameReport& report) {
  report = FrameReport{};
  const Picture src = PadToMacroblocks(picture);
  source = &src;
  // The first frame is always a key frame, whatever the caller asked for.
  key = control.keyFrame || !haveKeyFrame;
  if (key) {
    layout = config;
    // Buffers and maps are made anew only for the first frame or a new size. As geometry changes
    // nowhere else, an inter picture must have the size of the last key frame.
    if (!haveKeyFrame || geometry.width != src.width || geometry.height != src.height) {
      if (src.width / 16 > 255 || src.height / 16 > 255 || src.width == 0 || src.height == 0)
        throw std::invalid_argument("picture size out of range");
      geometry = FrameGeometry::For(src.width, src.height);
      previous.Allocate(geometry);
      current.Allocate(geometry);
      golden.Allocate(geometry);
      modeMap.assign(static_cast<size_t>(geometry.borderedColumns * geometry.borderedRows), 1);
      vectorMap.assign(modeMap.size(), Vec{});
    }
    modes.Reset();
    vectors.Reset();
    std::memcpy(coef.reorder, tables::kReorderDefault, sizeof coef.reorder);
    coef.RebuildScan(layout.version);
    std::memcpy(coef.run, tables::kRunDefaults, sizeof coef.run);
    // vectorMap can keep old vectors, because mode 1 excludes an entry from the candidates.
    std::fill(modeMap.begin(), modeMap.end(), uint8_t{1});
  }
  report.keyFrame = key;
  // Huffman coding needs a coefficient partition of its own; without one the setting has no
  // effect.
  useHuffman = config.huffman && (layout.profile == 0 || layout.separatedCoefficients);
  quantiser = std::clamp(control.quantiser, 0, 63);
  factors[0] = static_cast<int16_t>(tables::kDcQuant[quantiser] * 4);
  for (int z = 1; z < 64; ++z) factors[z] = static_cast<int16_t>(tables::kAcQuant[quantiser] * 4);
  // Has to precede the mode choice, whose predictions depend on these fields.
  SetFrameFilter(control);

  const int mbCount = geometry.mbCols * geometry.mbRows;
  plans.assign(static_cast<size_t>(mbCount), MacroblockPlan{});
  planned = mbCount;
  // The index falls in the top row, where the vector that breaks the limit is closest to a usual
  // base.
  const int outOfLimitsAt = !key && control.vectorOutOfLimits
                                ? static_cast<int>(NextRandom(random) % static_cast<uint32_t>(geometry.mbCols))
                                : -1;
  for (int i = 0; i < mbCount; ++i) {
    MacroblockPlan& plan = plans[static_cast<size_t>(i)];
    const int mbx = i % geometry.mbCols, mby = i / geometry.mbCols;
    if (!key) {
      plan.prev = FindCandidates(mbx, mby, 1);
      plan.golden = FindCandidates(mbx, mby, 2);
      if (config.randomSyntax)
        ChooseRandomMode(mbx, mby, plan, i == outOfLimitsAt);
      else
        ChooseMode(mbx, mby, plan, i == outOfLimitsAt);
      const size_t p = static_cast<size_t>((mby + 3) * geometry.borderedColumns + mbx + 3);
      modeMap[p] = static_cast<uint8_t>(plan.mode);
      // The maps are written at once, since the next macroblock looks at this one as its left
      // neighbour. A macroblock with four vectors is represented by its last one.
      vectorMap[p] = plan.mode == 7 ? plan.blockVector[3] : plan.blockVector[0];
      ++report.modeCounts[static_cast<size_t>(plan.mode)];
      if (plan.outOfLimits || !WithinLimits(mbx, mby, plan)) {
        plan.outOfLimits = true;
        // The macroblock itself is counted, because the decoder must read its header to meet the
        // vector that ends the frame.
        planned = i + 1;
        report.abandoned = true;
        report.abandonedAt = i;
        break;
      }
    } else {
      ++report.modeCounts[1];
    }
    if (config.randomSyntax)
      RandomBlocks(plan);
    else
      ComputeBlocks(mbx, mby, plan);
  }
  PredictDcValues();
  // The scan and the coded values are both final after this step, which the last-index computation
  // below depends on.
  DecideReorder();

  // Where each block's token reader stops decides its inverse-transform variant.
  std::vector<CodedBlock> blockList;
  for (int i = 0; i < planned; ++i) {
    const MacroblockPlan& plan = plans[static_cast<size_t>(i)];
    if (plan.outOfLimits) break;
    for (const CodedBlock& b : plan.blocks) blockList.push_back(b);
  }
  std::vector<HuffmanBlockPlan> huffmanPlans;
  if (useHuffman) huffmanPlans = PlanHuffmanFrame(blockList, coef, config.huffmanDcEnd);
  for (size_t n = 0; n < blockList.size(); ++n) {
    // The list holds six blocks per macroblock without gaps, as just the final plan can lack
    // blocks; so n / 6 and n % 6 lead back to the plan.
    MacroblockPlan& plan = plans[n / 6];
    const int last = LastNonzeroScanIndex(blockList[n], coef);
    // The boolean reader goes one step past the last nonzero value to meet the end, except at 63,
    // where the block is full: 5 gives 6 and 63 stays 63.
    plan.lastIndex[n % 6] = useHuffman ? huffmanPlans[n].lastIndex : last == 63 ? 63 : last + 1;
  }
  Reconstruct();
  report.widenedTransforms = widened;

  // The stream: fixed header bytes, the first boolean partition, the coefficients.
  BoolEncoder first;
  WriteHeader(first, control);
  if (!key) {
    WriteModeUpdates(first, report);
    WriteVectorUpdates(first, report);
  }
  WriteCoefficientUpdates(first, report);
  const bool separate = layout.profile == 0 || layout.separatedCoefficients;
  BoolEncoder second;
  BitWriter huffmanBits;
  HuffmanCodes codes;
  // Built after the coefficient updates, as the codes follow from the updated probabilities.
  if (useHuffman) codes.Build(coef);
  EncoderSink firstSink(first), secondSink(second);
  // Macroblock headers always go to the first partition. Without a separate one, the tokens go
  // there too and alternate with the headers.
  TokenSink& tokenSink = separate ? static_cast<TokenSink&>(secondSink) : firstSink;
  DcFlagContext flags;
  flags.StartFrame(geometry.mbCols);
  int previousMode = 0;
  size_t blockIndex = 0;
  for (int i = 0; i < planned; ++i) {
    const MacroblockPlan& plan = plans[static_cast<size_t>(i)];
    const int mbx = i % geometry.mbCols;
    if (mbx == 0) flags.StartRow();
    if (!key) {
      WriteMacroblockHeader(firstSink, plan, previousMode);
      previousMode = plan.mode;
      auto count = [&](int d) { (std::abs(d) >= 8 ? report.longVectorComponents : report.shortVectorComponents)++; };
      if (plan.mode == 2 || plan.mode == 6) {
        const Vec base = (plan.mode == 2 ? plan.prev : plan.golden).Base();
        count(plan.blockVector[0].x - base.x);
        count(plan.blockVector[0].y - base.y);
      }
      for (int k = 0; k < 4; ++k)
        if (plan.mode == 7 && plan.subMode[k] == 2) {
          count(plan.blockVector[k].x - plan.prev.Base().x);
          count(plan.blockVector[k].y - plan.prev.Base().y);
        }
    }
    // The header of the abandoned macroblock has been written; the stream ends without
    // coefficients for it.
    if (plan.outOfLimits) break;
    for (int b = 0; b < 6; ++b, ++blockIndex) {
      if (useHuffman)
        WriteHuffmanBlock(huffmanBits, codes, plan.blocks[b], huffmanPlans[blockIndex], coef);
      else
        WriteBoolBlock(tokenSink, coef, plan.blocks[b], flags.Above(mbx, b), flags.Left(b));
    }
  }

  // One byte for inter frames (1 + 6 + 1 bits) and two for key frames. The leading bit is 0 for a
  // key frame.
  BitWriter fixed;
  fixed.Put(key ? 0 : 1, 1);
  fixed.Put(static_cast<uint32_t>(quantiser), 6);
  fixed.Put(layout.separatedCoefficients ? 1 : 0, 1);
  if (key) {
    fixed.Put(static_cast<uint32_t>(layout.version), 5);
    fixed.Put(static_cast<uint32_t>(layout.profile), 2);
    fixed.Put(0, 1);
  }
  Payload payload = fixed.Finish();
  const std::vector<uint8_t> firstBytes = first.Finish();
  if (separate) {
    // Counted from the start of the payload and including the two offset bytes themselves: 2
    // header bytes and a first partition of 500 bytes give 504, written as 01 F8.
    const size_t offset = payload.size() + 2 + firstBytes.size();
    if (offset > 0xffff) throw std::length_error("first partition too large for the partition offset");
    payload.push_back(static_cast<uint8_t>(offset >> 8));
    payload.push_back(static_cast<uint8_t>(offset));
  }
  payload.insert(payload.end(), firstBytes.begin(), firstBytes.end());
  if (separate) {
    const std::vector<uint8_t> tail = useHuffman ? huffmanBits.Finish() : second.Finish();
    payload.insert(payload.end(), tail.begin(), tail.end());
  }

  // The decoder's reference update.
  std::swap(previous, current);
  // Vectors of the next frame can reach into the border, so it is filled before the golden copy is
  // made and before anything predicts from this picture.
  previous.ExtendBorders();
  if (key || control.goldenRefresh) golden.CopyFrom(previous);
  haveKeyFrame = true;
  ++frameIndex;
  report.payloadSize = payload.size();
  // It pointed to the local padded copy, which ends with this call.
  source = nullptr;
  return payload;
}

// Encodes a list with one encoder. Intervals of 0 or less disable the extra key frames or golden
// refreshes. With key interval 10 and golden interval 3, key frames fall on 0 and 10 and golden
// refreshes on 3, 6, 9 and 13, since the count restarts at each key frame.
std::vector<Payload> EncodeSequence(const EncoderConfig& config, const std::vector<Picture>& pictures, int quantiser,
                                    int keyInterval, int goldenInterval, std::vector<Picture>* reconstructions) {
  Encoder encoder(config);
  std::vector<Payload> out;
  int sinceKey = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    FrameControl control;
    control.quantiser = quantiser;
    control.keyFrame = i == 0 || (keyInterval > 0 && i % static_cast<size_t>(keyInterval) == 0);
    sinceKey = control.keyFrame ? 0 : sinceKey + 1;
    control.goldenRefresh = !control.keyFrame && goldenInterval > 0 && sinceKey % goldenInterval == 0;
    out.push_back(encoder.Encode(pictures[i], control));
    if (reconstructions) reconstructions->push_back(encoder.Reconstruction());
  }
  return out;
}

}  // namespace vp6writer
