// Coefficient token readers: boolean-coded and Huffman-coded.
#include "vp6/block/tokens.h"

#include <algorithm>

#include "vp6/tables/coefficient_tables.h"

namespace vp6 {

namespace {

inline int ContextOfMagnitude(int magnitude) { return magnitude == 1 ? 1 : 2; }

// A nonzero token from the tree below node 2, its extra bits and its sign.
inline int DecodeNonzeroValue(BoolWindow& d, const std::uint8_t* p, int& magnitudeOut) {
  int token;
  if (!DecodeBool(d, p[2])) {
    token = 1;
  } else if (!DecodeBool(d, p[3])) {
    token = !DecodeBool(d, p[4]) ? 2 : (!DecodeBool(d, p[5]) ? 3 : 4);
  } else if (!DecodeBool(d, p[6])) {
    token = !DecodeBool(d, p[7]) ? 5 : 6;
  } else if (!DecodeBool(d, p[8])) {
    token = !DecodeBool(d, p[9]) ? 7 : 8;
  } else {
    token = !DecodeBool(d, p[10]) ? 9 : 10;
  }
  int magnitude = kTokenBaseMagnitude[token];
  if (token >= TokenCategory1) {
    const std::uint8_t* bitProbs = kCategoryBitProbs[token - TokenCategory1];
    const int bits = kTokenExtraBits[token];
    int extra = 0;
    for (int i = 0; i < bits; ++i) extra = (extra << 1) | DecodeBoolBranchless(d, bitProbs[i]);
    magnitude += extra;
  }
  magnitudeOut = magnitude;
  const int negative = DecodeBitBranchless(d);
  return (magnitude ^ -negative) + negative;  // -magnitude when the sign bit is 1
}

inline int DecodeRunLength(BoolWindow& d, const std::uint8_t* r) {
  if (!DecodeBool(d, r[0])) {
    if (!DecodeBool(d, r[1])) return 1 + DecodeBool(d, r[2]);
    return 3 + DecodeBool(d, r[3]);
  }
  if (!DecodeBool(d, r[4])) {
    if (!DecodeBool(d, r[5])) return 5 + DecodeBool(d, r[6]);
    return 7 + DecodeBool(d, r[7]);
  }
  int value = 0;
  for (int i = 0; i < 6; ++i) value |= DecodeBoolBranchless(d, r[8 + i]) << i;
  return 9 + value;
}

void DecodeBlockBool(Vp6DecoderState& state, BoolWindow& d, BlockContext& block, int planeType) {
  std::int16_t* coefficients = block.coefficients;
  const int dcContext = block.above->dcNonzero + block.left->dcNonzero;
  const std::uint8_t* contextProbs = state.dcContextProbs[planeType][dcContext];
  const std::uint8_t* dcProbs = state.dcProbs[planeType];
  int context = 0;
  int highest = 0;
  if (!DecodeBool(d, contextProbs[0])) {
    block.above->dcNonzero = 0;
    block.left->dcNonzero = 0;
  } else {
    block.above->dcNonzero = 1;
    block.left->dcNonzero = 1;
    const std::uint8_t p[11] = {contextProbs[0], 0,          contextProbs[2], contextProbs[3],
                                contextProbs[4], dcProbs[5], dcProbs[6],      dcProbs[7],
                                dcProbs[8],      dcProbs[9], dcProbs[10]};
    int magnitude;
    coefficients[0] = static_cast<std::int16_t>(DecodeNonzeroValue(d, p, magnitude));
    context = ContextOfMagnitude(magnitude);
  }

  const std::uint8_t(*acProbs)[6][11] = state.acProbs[planeType];
  int k = 1;
  int last = -1;
  while (k < 64) {
    const std::uint8_t* p = acProbs[context][state.bandTable[k]];
    if (k <= 1 || context != 0) {
      if (!DecodeBool(d, p[0])) {
        if (!DecodeBool(d, p[1])) {
          last = k;
          break;
        }
        k += DecodeRunLength(d, state.runProbs[k < 6 ? 0 : 1]);
        context = 0;
        continue;
      }
    }
    int magnitude;
    const int position = state.storagePositionTable[k];
    coefficients[position] = static_cast<std::int16_t>(DecodeNonzeroValue(d, p, magnitude));
    highest = std::max(highest, position);
    context = ContextOfMagnitude(magnitude);
    ++k;
  }
  if (last < 0) last = k - 1;
  block.transformSelector = CoveringSelector(state.endPositionTable[std::min(last, 63)], highest);
}

// Number of following blocks (this one included) that share a zero DC or an empty AC.
inline int ReadSkipCount(HuffmanBitReader& r) {
  const std::uint32_t v = ReadBits(r, 2);
  if (v == 0) return 1;
  if (v == 1) return 2;
  if (v == 2) return 3 + static_cast<int>(ReadBits(r, 2));
  if (ReadBit(r) == 0) return 7 + static_cast<int>(ReadBits(r, 2));
  return 11 + static_cast<int>(ReadBits(r, 6));
}

inline int HuffmanValue(HuffmanBitReader& r, int token, int& magnitudeOut) {
  int magnitude = kTokenBaseMagnitude[token];
  if (token >= TokenCategory1) magnitude += static_cast<int>(ReadBits(r, kTokenExtraBits[token]));
  magnitudeOut = magnitude;
  return ReadBit(r) ? -magnitude : magnitude;
}

void DecodeBlockHuffman(Vp6DecoderState& state, HuffmanBitReader& r, BlockContext& block, int planeType) {
  std::int16_t* coefficients = block.coefficients;
  int context = 0;
  int highest = 0;
  if (state.skipDcCount[planeType] > 0) {
    --state.skipDcCount[planeType];
  } else {
    const int symbol = DecodeSymbol(r, state.dcTrees[planeType]);
    if (symbol == TokenEndOfBlock) {
      block.transformSelector = state.endPositionTable[0];
      return;
    }
    if (symbol == TokenZero) {
      state.skipDcCount[planeType] = ReadSkipCount(r) - 1;
    } else {
      int magnitude;
      coefficients[0] = static_cast<std::int16_t>(HuffmanValue(r, symbol, magnitude));
      context = ContextOfMagnitude(magnitude);
    }
  }

  if (state.skipAcCount[planeType] > 0) {
    --state.skipAcCount[planeType];
    block.transformSelector = state.endPositionTable[1];
    return;
  }
  int k = 1;
  int last;
  for (;;) {
    const int symbol = DecodeSymbol(r, state.acTrees[context][planeType][state.bandTable[k]]);
    if (symbol == TokenEndOfBlock) {
      if (k == 1) state.skipAcCount[planeType] = ReadSkipCount(r) - 1;
      last = k;
      break;
    }
    if (symbol != TokenZero) {
      int magnitude;
      const int position = state.storagePositionTable[k];
      coefficients[position] = static_cast<std::int16_t>(HuffmanValue(r, symbol, magnitude));
      highest = std::max(highest, position);
      context = ContextOfMagnitude(magnitude);
      if (++k >= 64) {
        last = 63;
        break;
      }
      continue;
    }
    const int run = DecodeSymbol(r, state.runTrees[k < 6 ? 0 : 1]);
    const int skipped = run < 8 ? run : 8 + static_cast<int>(ReadBits(r, 6));
    context = 0;
    k += skipped;
    if (k + 1 >= 64) {
      last = k;
      break;
    }
    ++k;
  }
  block.transformSelector = CoveringSelector(state.endPositionTable[std::min(last, 63)], highest);
}

}  // namespace

void DecodeMacroblockTokensBool(Vp6DecoderState& state, BoolDecoder& decoder) {
  BoolWindow d = LoadBoolWindow(decoder);  // kept in locals for the whole macroblock
  for (int b = 0; b < 6; ++b) DecodeBlockBool(state, d, state.blocks[b], b < 4 ? 0 : 1);
  StoreBoolWindow(d, decoder);
}

void DecodeMacroblockTokensHuffman(Vp6DecoderState& state) {
  HuffmanBitReader r = state.huffmanReader;
  for (int b = 0; b < 6; ++b) DecodeBlockHuffman(state, r, state.blocks[b], b < 4 ? 0 : 1);
  state.huffmanReader = r;
}

}  // namespace vp6
