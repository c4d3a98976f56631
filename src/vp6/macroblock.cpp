// Macroblock modes, candidate vectors, vector coding and the vector limits.
#include "vp6/macroblock.h"

namespace vp6 {

Candidates FindCandidates(const Vp6DecoderState& state, std::int32_t row, std::int32_t column, std::uint8_t kind) {
  Candidates result{{0, 0}, {0, 0}, 12, 1};
  const std::int32_t p = row * state.borderedColumns + column;
  int i = 0;
  for (; i < 12; ++i) {
    const std::int32_t q = p + state.neighbourOffsets[i];
    if (kReferenceKindOfMode[state.modeMap[q]] == kind && PackVector(state.vectorMap[q]) != 0) {
      result.nearest = state.vectorMap[q];
      result.nearestIndex = static_cast<std::uint32_t>(i);
      break;
    }
  }
  bool foundNear = false;
  if (i < 12) {
    const std::uint32_t nearest = PackVector(result.nearest);
    for (int j = i + 1; j < 12; ++j) {
      const std::int32_t q = p + state.neighbourOffsets[j];
      const std::uint32_t v = PackVector(state.vectorMap[q]);
      if (kReferenceKindOfMode[state.modeMap[q]] == kind && v != 0 && v != nearest) {
        result.nearVector = state.vectorMap[q];
        foundNear = true;
        break;
      }
    }
    result.vectorContext = foundNear ? 0 : 2;
  }
  return result;
}

namespace {

// Inlined into DecodeMode, so that its copy of the window never goes through
// memory: a copy stored field by field and read back whole cannot be
// forwarded from the stores and waits for them to reach the cache.
[[gnu::always_inline]] inline std::uint8_t DecodeModeTree(const Vp6DecoderState& state, BoolWindow& d,
                                                          std::uint8_t previous, std::uint8_t ctx) {
  if (DecodeBool(d, state.modeRepeatProbs[ctx][previous])) return previous;
  const std::uint8_t* t = state.modeTreeProbs[ctx][previous];
  if (!DecodeBool(d, t[0])) {
    if (!DecodeBool(d, t[1])) return DecodeBool(d, t[3]) ? 2 : 0;
    return DecodeBool(d, t[4]) ? 4 : 3;
  }
  if (!DecodeBool(d, t[2])) return DecodeBool(d, t[5]) ? 7 : 1;
  if (!DecodeBool(d, t[6])) return DecodeBool(d, t[7]) ? 6 : 5;
  return DecodeBool(d, t[8]) ? 9 : 8;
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
std::int16_t DecodeVectorComponent(const Vp6DecoderState& state, BoolWindow& window, int component, std::int16_t base) {
  BoolWindow d = window;  // a local copy stays in registers: the probability loads cannot alias it
  const VectorProbs& p = state.vectorProbs[component];
  std::uint32_t delta;
  if (DecodeBool(d, p.isLongProb)) {
    const std::uint8_t* bits = p.longBits;
    delta = DecodeBoolBranchless(d, bits[0]);
    delta |= DecodeBoolBranchless(d, bits[1]) << 1;
    delta |= DecodeBoolBranchless(d, bits[2]) << 2;
    delta |= DecodeBoolBranchless(d, bits[7]) << 7;
    delta |= DecodeBoolBranchless(d, bits[6]) << 6;
    delta |= DecodeBoolBranchless(d, bits[5]) << 5;
    delta |= DecodeBoolBranchless(d, bits[4]) << 4;
    // Bit 3 is sent only when a higher bit is set; otherwise it is 1.
    const bool sent = (delta & 0xf0) != 0;
    delta |= (DecodeBoolBranchless(d, sent ? bits[3] : 256u) | !sent) << 3;
  } else {
    const std::uint8_t* tree = p.shortTree;
    const std::uint32_t high = DecodeBoolBranchless(d, tree[0]);
    const std::uint32_t middle = DecodeBoolBranchless(d, high ? tree[4] : tree[1]);
    const std::uint32_t ifMiddle = high ? tree[6] : tree[3];
    const std::uint32_t ifNotMiddle = high ? tree[5] : tree[2];
    const std::uint32_t low = DecodeBoolBranchless(d, middle ? ifMiddle : ifNotMiddle);
    delta = 4 * high + 2 * middle + low;
  }
  const std::uint32_t negative = DecodeBoolBranchless(d, delta != 0 ? p.signProb : 256u);
  const std::int32_t signedDelta = (static_cast<std::int32_t>(delta) ^ -static_cast<std::int32_t>(negative)) +
                                   static_cast<std::int32_t>(negative);  // -delta when the sign bit is 1
  window = d;
  return static_cast<std::int16_t>(base + signedDelta);
}

namespace {

MotionVector DecodeVector(const Vp6DecoderState& state, BoolWindow& d, MotionVector base) {
  const std::int16_t x = DecodeVectorComponent(state, d, 0, base.x);
  const std::int16_t y = DecodeVectorComponent(state, d, 1, base.y);
  return {x, y};
}

bool WithinLimits(const Vp6DecoderState& state, std::int32_t x, std::int32_t y, std::int32_t size) {
  return x >= state.xMin && x + size < state.xMax && y >= state.yMin && y + size < state.yMax;
}

void SetBlockVector(BlockContext& block, MotionVector v) {
  block.vectorX = v.x;
  block.vectorY = v.y;
}

// The header with the first partition's decoder in window form d.
bool DecodeHeader(Vp6DecoderState& state, BoolWindow& d, std::int32_t row, std::int32_t column) {
  const Candidates previous = FindCandidates(state, row, column, 1);
  state.nearestVector = previous.nearest;
  state.nearVector = previous.nearVector;
  state.nearestIndex = static_cast<std::uint8_t>(previous.nearestIndex);
  state.vectorContext = static_cast<std::uint8_t>(previous.vectorContext);

  const std::uint8_t mode = DecodeMode(state, d, state.previousMode, static_cast<std::uint8_t>(previous.vectorContext));
  state.previousMode = mode;
  state.currentMode = mode;
  const std::int32_t index = row * state.borderedColumns + column;
  state.modeMap[index] = mode;

  const MotionVector zero{0, 0};
  const MotionVector deltaBase = previous.nearestIndex < 2 ? previous.nearest : zero;

  if (mode != InterFourVectors) {
    MotionVector v = zero;
    switch (mode) {
      case InterDeltaPrevious: v = DecodeVector(state, d, deltaBase); break;
      case InterNearestPrevious: v = previous.nearest; break;
      case InterNearPrevious: v = previous.nearVector; break;
      case InterDeltaGolden:
      case InterNearestGolden:
      case InterNearGolden: {
        const Candidates golden = FindCandidates(state, row, column, 2);
        state.goldenNearestVector = golden.nearest;
        state.goldenNearVector = golden.nearVector;
        state.goldenNearestIndex = static_cast<std::uint8_t>(golden.nearestIndex);
        if (mode == InterDeltaGolden)
          v = DecodeVector(state, d, golden.nearestIndex < 2 ? golden.nearest : zero);
        else
          v = mode == InterNearestGolden ? golden.nearest : golden.nearVector;
        break;
      }
      default: break;
    }
    state.vectorMap[index] = v;
    for (BlockContext& block : state.blocks) SetBlockVector(block, v);
    return WithinLimits(state, (column + 3) * 64 + v.x, row * 64 + v.y, 64);
  }

  std::uint8_t subModes[4];
  for (std::uint8_t& subMode : subModes) {
    const int v = 2 * DecodeBit(d);
    subMode = static_cast<std::uint8_t>(v + DecodeBit(d));
  }
  std::int32_t sumX = 0;
  std::int32_t sumY = 0;
  MotionVector v = zero;
  for (int k = 0; k < 4; ++k) {
    switch (subModes[k]) {
      case 0: v = zero; break;
      case 1: v = DecodeVector(state, d, deltaBase); break;
      case 2: v = previous.nearest; break;
      default: v = previous.nearVector; break;
    }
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
  state.vectorMap[index] = v;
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
