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
      result.nearestIndex = static_cast<std::uint8_t>(i);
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

std::uint8_t DecodeMode(const Vp6DecoderState& state, BoolWindow& d, std::uint8_t previous, std::uint8_t ctx) {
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

std::int16_t DecodeVectorComponent(const Vp6DecoderState& state, BoolWindow& d, int component, std::int16_t base) {
  const VectorProbs& p = state.vectorProbs[component];
  int delta;
  if (DecodeBool(d, p.isLongProb)) {
    delta = DecodeBool(d, p.longBits[0]);
    delta += 2 * DecodeBool(d, p.longBits[1]);
    delta += 4 * DecodeBool(d, p.longBits[2]);
    delta += 128 * DecodeBool(d, p.longBits[7]);
    delta += 64 * DecodeBool(d, p.longBits[6]);
    delta += 32 * DecodeBool(d, p.longBits[5]);
    delta += 16 * DecodeBool(d, p.longBits[4]);
    delta += (delta & 0xf0) ? 8 * DecodeBool(d, p.longBits[3]) : 8;
  } else if (DecodeBool(d, p.shortTree[0])) {
    delta = DecodeBool(d, p.shortTree[4]) ? 6 + DecodeBool(d, p.shortTree[6]) : 4 + DecodeBool(d, p.shortTree[5]);
  } else {
    delta = DecodeBool(d, p.shortTree[1]) ? 2 + DecodeBool(d, p.shortTree[3]) : DecodeBool(d, p.shortTree[2]);
  }
  if (delta != 0 && DecodeBool(d, p.signProb)) delta = -delta;
  return static_cast<std::int16_t>(base + delta);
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
  state.nearestIndex = previous.nearestIndex;
  state.vectorContext = previous.vectorContext;

  const std::uint8_t mode = DecodeMode(state, d, state.previousMode, previous.vectorContext);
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
        state.goldenNearestIndex = golden.nearestIndex;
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

bool DecodeMacroblockHeader(Vp6DecoderState& state, std::int32_t row, std::int32_t column) {
  BoolWindow d = LoadBoolWindow(state.boolDecoder);  // kept in locals for the whole header
  const bool withinLimits = DecodeHeader(state, d, row, column);
  StoreBoolWindow(d, state.boolDecoder);
  return withinLimits;
}

}  // namespace vp6
