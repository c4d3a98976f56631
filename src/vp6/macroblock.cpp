// Macroblock modes, candidate vectors, vector coding and the vector limits.
#include "vp6/macroblock.h"

#include <cstddef>
#include <cstring>

namespace vp6 {

namespace {

// Candidates with the vectors as words (PackVector): the header works on them
// whole, where MotionVector halves would be taken apart and put together.
struct PackedCandidates {
  std::uint32_t nearest;
  std::uint32_t nearVector;
  std::uint32_t nearestIndex;
  std::uint32_t vectorContext;
};

// FindCandidates, inlined into the header's search of the previous frame's candidates.
[[gnu::always_inline]] inline PackedCandidates SearchCandidates(const Vp6DecoderState& state, std::int32_t row,
                                                                std::int32_t column, std::uint8_t kind) {
  const MotionVector* vectors = VectorMapOfKind(state, kind) + row * state.borderedColumns + column;
  const std::int32_t* offsets = state.neighbourOffsets;
  std::uint32_t i = 0;
  std::uint32_t nearest = 0;
  for (; i < 12; ++i) {
    nearest = PackVector(vectors[offsets[i]]);
    if (nearest != 0) break;
  }
  if (i == 12) return {0, 0, 12, 1};
  for (std::uint32_t j = i + 1; j < 12; ++j) {
    const std::uint32_t v = PackVector(vectors[offsets[j]]);
    if (v != 0 && v != nearest) return {nearest, v, i, 0};
  }
  return {nearest, 0, i, 2};
}

}  // namespace

Candidates FindCandidates(const Vp6DecoderState& state, std::int32_t row, std::int32_t column, std::uint8_t kind) {
  const PackedCandidates found = SearchCandidates(state, row, column, kind);
  return {UnpackVector(found.nearest), UnpackVector(found.nearVector), found.nearestIndex, found.vectorContext};
}

namespace {

// Inlined into DecodeMode, so that its copy of the window never goes through
// memory: a copy stored field by field and read back whole cannot be
// forwarded from the stores and waits for them to reach the cache.
[[gnu::always_inline]] inline std::uint8_t DecodeModeTree(const Vp6DecoderState& state, BoolWindow& d,
                                                          std::uint8_t previous, std::uint8_t ctx) {
  const RenormView renorm = ViewOf(state.renorm);
  if (DecodeBool(d, state.modeRepeatProbs[ctx][previous], renorm)) return previous;
  const std::uint8_t* t = state.modeTreeProbs[ctx][previous];
  if (!DecodeBool(d, t[0], renorm)) {
    if (!DecodeBool(d, t[1], renorm)) return DecodeBool(d, t[3], renorm) ? 2 : 0;
    return DecodeBool(d, t[4], renorm) ? 4 : 3;
  }
  if (!DecodeBool(d, t[2], renorm)) return DecodeBool(d, t[5], renorm) ? 7 : 1;
  if (!DecodeBool(d, t[6], renorm)) return DecodeBool(d, t[7], renorm) ? 6 : 5;
  return DecodeBool(d, t[8], renorm) ? 9 : 8;
}

}  // namespace

std::uint8_t DecodeMode(const Vp6DecoderState& state, BoolWindow& window, std::uint8_t previous, std::uint8_t ctx) {
  BoolWindow d = window;  // in registers while the probabilities are read
  const std::uint8_t mode = DecodeModeTree(state, d, previous, ctx);
  window = d;
  return mode;
}

// Vector bits are close to random, so every bit is read without a branch on
// it: tree probabilities are chosen by selects, and a bit that is not always
// present is read with probability 256 when absent, which changes nothing in
// the decoder (the split equals the range) and gives 0.
namespace {

[[gnu::always_inline]] inline std::int16_t DecodeComponent(const Vp6DecoderState& state, BoolWindow& d, int component,
                                                           std::int16_t base) {
  const VectorProbs& p = state.vectorProbs[component];
  const RenormView renorm = ViewOf(state.renorm);
  std::uint32_t delta;
  if (DecodeBool(d, p.isLongProb, renorm)) {
    const std::uint8_t* bits = p.longBits;
    delta = DecodeBoolBranchless(d, bits[0], renorm);
    delta |= DecodeBoolBranchless(d, bits[1], renorm) << 1;
    delta |= DecodeBoolBranchless(d, bits[2], renorm) << 2;
    delta |= DecodeBoolBranchless(d, bits[7], renorm) << 7;
    delta |= DecodeBoolBranchless(d, bits[6], renorm) << 6;
    delta |= DecodeBoolBranchless(d, bits[5], renorm) << 5;
    delta |= DecodeBoolBranchless(d, bits[4], renorm) << 4;
    // Bit 3 is sent only when a higher bit is set; otherwise it is 1.
    const bool sent = (delta & 0xf0) != 0;
    delta |= (DecodeBoolBranchless(d, sent ? bits[3] : 256u, renorm) | !sent) << 3;
  } else {
    const std::uint8_t* tree = p.shortTree;
    const std::uint32_t high = DecodeBoolBranchless(d, tree[0], renorm);
    const std::uint32_t middle = DecodeBoolBranchless(d, high ? tree[4] : tree[1], renorm);
    const std::uint32_t ifMiddle = high ? tree[6] : tree[3];
    const std::uint32_t ifNotMiddle = high ? tree[5] : tree[2];
    const std::uint32_t low = DecodeBoolBranchless(d, middle ? ifMiddle : ifNotMiddle, renorm);
    delta = 4 * high + 2 * middle + low;
  }
  const std::uint32_t negative = DecodeBoolBranchless(d, delta != 0 ? p.signProb : 256u, renorm);
  const std::int32_t signedDelta = (static_cast<std::int32_t>(delta) ^ -static_cast<std::int32_t>(negative)) +
                                   static_cast<std::int32_t>(negative);  // -delta when the sign bit is 1
  return static_cast<std::int16_t>(base + signedDelta);
}

}  // namespace

std::int16_t DecodeVectorComponent(const Vp6DecoderState& state, BoolWindow& window, int component, std::int16_t base) {
  BoolWindow d = window;  // a local copy stays in registers: the probability loads cannot alias it
  const std::int16_t result = DecodeComponent(state, d, component, base);
  window = d;
  return result;
}

namespace {

// Both components with the window in registers from the first decision to the last.
[[gnu::noinline]] MotionVector DecodeVector(const Vp6DecoderState& state, BoolWindow& window, MotionVector base) {
  BoolWindow d = window;
  const std::int16_t x = DecodeComponent(state, d, 0, base.x);
  const std::int16_t y = DecodeComponent(state, d, 1, base.y);
  window = d;
  return {x, y};
}

bool WithinLimits(const Vp6DecoderState& state, std::int32_t x, std::int32_t y, std::int32_t size) {
  return x >= state.xMin && x + size < state.xMax && y >= state.yMin && y + size < state.yMax;
}

// One word store: the compiler would otherwise build the six blocks' halves in vector registers.
void SetBlockVector(BlockContext& block, MotionVector v) {
  static_assert(offsetof(BlockContext, vectorY) == offsetof(BlockContext, vectorX) + 2);
  const std::uint32_t bits = PackVector(v);
  std::memcpy(reinterpret_cast<unsigned char*>(&block) + offsetof(BlockContext, vectorX), &bits, sizeof bits);
}

// The macroblock's vector into the map of its mode's reference kind, {0, 0} into the other.
void StoreVector(Vp6DecoderState& state, std::int32_t index, std::uint8_t mode, MotionVector v) {
  const std::uint8_t kind = kReferenceKindOfMode[mode];
  const std::uint32_t bits = PackVector(v);
  MotionVector* cell = state.vectorMap + index;  // its kind 1 entry; the kind 2 one is borderedCount on
  cell[0] = UnpackVector(kind == 1 ? bits : 0);
  cell[state.borderedCount] = UnpackVector(kind == 2 ? bits : 0);
}

// Where the vector of a mode (or of a four-vector sub-mode) comes from.
enum VectorChoice : std::uint8_t { kZeroVector, kDeltaVector, kNearestVector, kNearVector };
constexpr VectorChoice kVectorChoiceOfMode[10] = {
    kZeroVector, kZeroVector,  kDeltaVector, kNearestVector, kNearVector,
    kZeroVector, kDeltaVector, kZeroVector,  kNearestVector, kNearVector,
};

// The vector of a choice other than a delta, from the candidates of its kind.
MotionVector ChosenVector(VectorChoice choice, const PackedCandidates& candidates) {
  return UnpackVector(choice == kNearestVector ? candidates.nearest
                      : choice == kNearVector  ? candidates.nearVector
                                               : 0);
}

// The base of a delta: the nearest candidate when it is the macroblock above or the one to the left.
MotionVector DeltaBase(const PackedCandidates& candidates) {
  return UnpackVector(candidates.nearestIndex < 2 ? candidates.nearest : 0);
}

// The golden frame's candidates (out of line: few modes take them).
PackedCandidates GoldenCandidates(const Vp6DecoderState& state, std::int32_t row, std::int32_t column) {
  const Candidates found = FindCandidates(state, row, column, 2);
  return {PackVector(found.nearest), PackVector(found.nearVector), found.nearestIndex, found.vectorContext};
}

// The header with the first partition's decoder in window form d.
bool DecodeHeader(Vp6DecoderState& state, BoolWindow& d, std::int32_t row, std::int32_t column) {
  const PackedCandidates previous = SearchCandidates(state, row, column, 1);
  state.vectorContext = static_cast<std::uint8_t>(previous.vectorContext);
  const std::uint8_t mode = DecodeMode(state, d, state.previousMode, static_cast<std::uint8_t>(previous.vectorContext));
  state.previousMode = mode;
  state.currentMode = mode;
  const std::int32_t index = row * state.borderedColumns + column;
  state.modeMap[index] = mode;

  if (mode != InterFourVectors) {
    const VectorChoice choice = kVectorChoiceOfMode[mode];
    // The golden frame's candidates, where the mode takes a vector from them.
    const PackedCandidates candidates =
        kReferenceKindOfMode[mode] == 2 && choice != kZeroVector ? GoldenCandidates(state, row, column) : previous;
    const MotionVector v =
        choice == kDeltaVector ? DecodeVector(state, d, DeltaBase(candidates)) : ChosenVector(choice, candidates);
    StoreVector(state, index, mode, v);
    for (BlockContext& block : state.blocks) SetBlockVector(block, v);
    return WithinLimits(state, (column + 3) * 64 + v.x, row * 64 + v.y, 64);
  }

  std::uint8_t subModes[4];
  {
    // A local window: the byte stores of the sub-modes could otherwise alias d's fields, which
    // would then go through memory between the decisions.
    BoolWindow w = d;
    for (std::uint8_t& subMode : subModes) {
      const int v = 2 * DecodeBitBranchless(w);  // nearly random bits: no branch on them
      subMode = static_cast<std::uint8_t>(v + DecodeBitBranchless(w));
    }
    d = w;
  }
  const MotionVector deltaBase = DeltaBase(previous);
  std::int32_t sumX = 0;
  std::int32_t sumY = 0;
  MotionVector v{0, 0};
  for (int k = 0; k < 4; ++k) {
    // Sub-modes 0..3: {0, 0}, a delta, the nearest, the near vector.
    const auto choice = static_cast<VectorChoice>(subModes[k]);
    v = choice == kDeltaVector ? DecodeVector(state, d, deltaBase) : ChosenVector(choice, previous);
    SetBlockVector(state.blocks[k], v);
    const std::int32_t x = (column + 3) * 64 + 32 * (k % 2) + v.x;
    const std::int32_t y = row * 64 + 32 * (k / 2) + v.y;
    if (!WithinLimits(state, x, y, 32)) return false;
    sumX += v.x;
    sumY += v.y;
  }
  const MotionVector chroma{ChromaFromLumaSum(sumX), ChromaFromLumaSum(sumY)};
  SetBlockVector(state.blocks[4], chroma);
  SetBlockVector(state.blocks[5], chroma);
  StoreVector(state, index, mode, v);
  return true;
}

}  // namespace

// The header's readers each keep the window in registers and pass it on
// through `window` field by field; a whole-window copy around them would be
// read back in wider pieces than were stored, which stalls.
bool DecodeMacroblockHeader(Vp6DecoderState& state, BoolWindow& window, std::int32_t row, std::int32_t column) {
  return DecodeHeader(state, window, row, column);
}

bool DecodeMacroblockHeader(Vp6DecoderState& state, std::int32_t row, std::int32_t column) {
  BoolWindow d = LoadBoolWindow(state.boolDecoder);
  const bool withinLimits = DecodeMacroblockHeader(state, d, row, column);
  StoreBoolWindow(d, state.boolDecoder);
  return withinLimits;
}

}  // namespace vp6
