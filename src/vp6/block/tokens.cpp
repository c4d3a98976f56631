// Coefficient token readers: boolean-coded and Huffman-coded.
#include "vp6/block/tokens.h"

#include <algorithm>
#include <cstring>

#include "vp6/tables/coefficient_tables.h"

namespace vp6 {

namespace {

// Turns the tokens of a macroblock's six blocks into signed coefficients at their storage
// positions and picks each block's transform selector from where its tokens ended.
// DeriveTokenTables has to run before the boolean reader whenever the tables it draws on change.
// Zero coefficients are not written, so the coefficient arrays must be clear on entry. The boolean
// path takes its DC context from the neighbours' dcNonzero flags, while the Huffman path carries
// skip counts from block to block in the state. Both decode on a local copy of the reader and
// write it back after the last block.
inline int ContextOfMagnitude(int magnitude) { return magnitude == 1 ? 1 : 2; }

// Distance between the AC probability sets of two neighbouring contexts.
constexpr int kAcContextStride = 6 * 11;

// A nonzero token from the tree below node 2, its extra bits and its sign.
[[gnu::always_inline]] inline int DecodeNonzeroValue(BoolWindow& d, const std::uint8_t* p, int& magnitudeOut,
                                                     const RenormView& t) {
  // Nodes 0 and 1 (zero and end of block) belong to the caller. Decisions 1, 0, 1, 0 at nodes 2,
  // 3, 4, 5 give token 3.
  int token;
  if (!DecodeBool(d, p[2], t)) {
    token = 1;
  } else if (!DecodeBool(d, p[3], t)) {
    token = !DecodeBool(d, p[4], t) ? 2 : (!DecodeBool(d, p[5], t) ? 3 : 4);
  } else if (!DecodeBool(d, p[6], t)) {
    token = !DecodeBool(d, p[7], t) ? 5 : 6;
  } else if (!DecodeBool(d, p[8], t)) {
    token = !DecodeBool(d, p[9], t) ? 7 : 8;
  } else {
    token = !DecodeBool(d, p[10], t) ? 9 : 10;
  }
  int magnitude = kTokenBaseMagnitude[token];
  if (token >= TokenCategory1) {
    const std::uint8_t* bitProbs = kCategoryBitProbs[token - TokenCategory1];
    const int bits = kTokenExtraBits[token];
    int extra = 0;
    // Extra bits arrive most significant first, each with its own probability.
    for (int i = 0; i < bits; ++i) extra = (extra << 1) | DecodeBoolBranchless(d, bitProbs[i], t);
    magnitude += extra;
  }
  magnitudeOut = magnitude;
  const int negative = DecodeBitBranchless(d);
  return (magnitude ^ -negative) + negative;  // -magnitude when the sign bit is 1
}

// The result counts the zero at the current index too, so it is at least 1; the longest is 9 + 63
// = 72, which can carry the caller's index past 63.
[[gnu::always_inline]] inline int DecodeRunLength(BoolWindow& d, const std::uint8_t* r, const RenormView& t) {
  if (!DecodeBool(d, r[0], t)) {
    if (!DecodeBool(d, r[1], t)) return 1 + DecodeBool(d, r[2], t);
    return 3 + DecodeBool(d, r[3], t);
  }
  if (!DecodeBool(d, r[4], t)) {
    if (!DecodeBool(d, r[5], t)) return 5 + DecodeBool(d, r[6], t);
    return 7 + DecodeBool(d, r[7], t);
  }
  int value = 0;
  // Least significant bit first, unlike the extra magnitude bits: ones at i = 0 and 1 alone give a
  // run of 12.
  for (int i = 0; i < 6; ++i) value |= DecodeBoolBranchless(d, r[8 + i], t) << i;
  return 9 + value;
}

// kTrackHighest: the frame's end-position selectors may miss a coefficient
// (see DeriveTokenTables), so the highest position written is followed.
template <bool kTrackHighest>
[[gnu::always_inline]] inline void DecodeBlockBool(const Vp6DecoderState& state, BoolWindow& d, BlockContext& block,
                                                   int planeType) {
  const RenormView t = ViewOf(state.renorm);
  std::int16_t* coefficients = block.coefficients;
  // 0, 1 or 2: how many of the two neighbours had a nonzero DC. It must be read before the flags
  // are overwritten below.
  const int dcContext = block.above->dcNonzero + block.left->dcNonzero;
  const std::uint8_t* dcProbs = state.dcTokenProbs[planeType][dcContext];
  int contextOffset = 0;  // kAcContextStride times the AC context
  int highest = 0;
  if (!DecodeBool(d, dcProbs[0], t)) {
    block.above->dcNonzero = 0;
    block.left->dcNonzero = 0;
  } else {
    block.above->dcNonzero = 1;
    block.left->dcNonzero = 1;
    int magnitude;
    coefficients[0] = static_cast<std::int16_t>(DecodeNonzeroValue(d, dcProbs, magnitude, t));
    contextOffset = ContextOfMagnitude(magnitude) * kAcContextStride;
  }

  const std::uint8_t* acProbs = &state.acProbs[planeType][0][0][0];
  const std::uint8_t* runProbs = state.runProbs[0];
  int k = 1;
  while (k < 64) {
    // Flat index of context, band and node: context 2 in band 3 starts at 2 * 66 + 33 = 165.
    const std::uint8_t* p = acProbs + contextOffset + state.acBandOffset[k];
    // Offset 0 past index 1 means a zero run has just ended, so the next token must be nonzero and
    // nodes 0 and 1 are not in the stream. At index 1 it only says that the DC was zero, so both
    // are still read.
    if (k <= 1 || contextOffset != 0) {
      if (!DecodeBool(d, p[0], t)) {
        if (!DecodeBool(d, p[1], t)) {  // end of block at k
          const std::int32_t selector = state.endPositionTable[k];
          block.transformSelector = kTrackHighest ? CoveringSelector(selector, highest) : selector;
          return;
        }
        // The probability set depends on the index where the run starts, not where it ends.
        k += DecodeRunLength(d, k < 6 ? runProbs : runProbs + sizeof state.runProbs[0], t);
        contextOffset = 0;
        continue;
      }
    }
    int magnitude;
    const int position = state.storagePositionTable[k];
    coefficients[position] = static_cast<std::int16_t>(DecodeNonzeroValue(d, p, magnitude, t));
    if constexpr (kTrackHighest) highest = std::max(highest, position);
    contextOffset = ContextOfMagnitude(magnitude) * kAcContextStride;
    ++k;
  }
  // No end-of-block token was read: index 63 was filled or a run passed it. k can exceed 63 here,
  // so it cannot index the table.
  const std::int32_t selector = state.endPositionTable[63];
  block.transformSelector = kTrackHighest ? CoveringSelector(selector, highest) : selector;
}

template <bool kTrackHighest>
void DecodeBlocksBool(Vp6DecoderState& state, BoolWindow& window) {
  BoolWindow d = window;  // in registers for the six blocks
  // Stream order matters twice: the bits are consecutive, and each block's flags can feed the
  // context of a later one.
  for (int b = 0; b < 4; ++b) DecodeBlockBool<kTrackHighest>(state, d, state.blocks[b], 0);
  for (int b = 4; b < 6; ++b) DecodeBlockBool<kTrackHighest>(state, d, state.blocks[b], 1);
  window = d;
}

// Number of following blocks (this one included) that share a zero DC or an empty AC.
inline int ReadSkipCount(HuffmanBitReader& r) {
  // Ranges by prefix: 1, 2, 3..6, 7..10 and 11..74. Callers store one less, as the current block
  // is already dealt with.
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
  // A pending count means this DC is zero without a symbol; the AC part still follows, with
  // context 0.
  if (state.skipDcCount[planeType] > 0) {
    --state.skipDcCount[planeType];
  } else {
    const int symbol = DecodeSymbol(r, state.dcTrees[planeType]);
    // An empty block returns before the AC skip count is looked at, so a pending count is not used
    // up by it.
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
    // Only index 0 can have been written, hence the entry for a block ending at 1.
    block.transformSelector = state.endPositionTable[1];
    return;
  }
  int k = 1;
  int last;
  for (;;) {
    const int symbol = DecodeSymbol(r, state.acTrees[context][planeType][state.bandTable[k]]);
    if (symbol == TokenEndOfBlock) {
      // Only an end at the first AC index is followed by a count, which covers later blocks of the
      // same plane type.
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
      // Index 63 was just filled, so no end-of-block symbol is read.
      if (++k >= 64) {
        last = 63;
        break;
      }
      continue;
    }
    const int run = DecodeSymbol(r, state.runTrees[k < 6 ? 0 : 1]);
    // Counts the zeros after the current one, so 0 is a lone zero; the ++k below steps over the
    // current index.
    const int skipped = run < 8 ? run : 8 + static_cast<int>(ReadBits(r, 6));
    context = 0;
    k += skipped;
    if (k + 1 >= 64) {
      last = k;
      break;
    }
    ++k;
  }
  // last can exceed 63 after a long run, hence the clamp.
  block.transformSelector = CoveringSelector(state.endPositionTable[std::min(last, 63)], highest);
}

}  // namespace

void DeriveTokenTables(Vp6DecoderState& state) {
  for (int plane = 0; plane < 2; ++plane)
    for (int context = 0; context < 3; ++context) {
      std::uint8_t* p = state.dcTokenProbs[plane][context];
      std::memcpy(p, state.dcProbs[plane], 11);
      // Only these nodes vary with the neighbours; nodes 5..10 keep the plane's own probabilities.
      for (int node : {0, 2, 3, 4}) p[node] = state.dcContextProbs[plane][context][node];
      p[1] = 0;  // never read: a nonzero DC follows node 0 directly
    }
  state.acBandOffset[0] = 0;
  // Eleven probabilities per band; the byte holds the offset for bands up to 23.
  for (int k = 1; k < 64; ++k) state.acBandOffset[k] = static_cast<std::uint8_t>(11 * state.bandTable[k]);
  // A block ending at scan index `last` writes only positions of indices
  // below it; when the selector of every `last` covers all of those, no block
  // of the frame needs its highest position.
  int highest = 0;
  state.selectorsCover = 1;
  for (int last = 1; last < 64; ++last) {
    highest = std::max<int>(highest, state.storagePositionTable[last - 1]);
    // For example, selector 3 covers positions up to 2; with a highest position of 5
    // CoveringSelector returns 4, so tracking is needed.
    if (CoveringSelector(state.endPositionTable[last], highest) != state.endPositionTable[last])
      state.selectorsCover = 0;
  }
  // A block that runs to the end uses entry 63 as well but may also have written index 63, which
  // the loop leaves out.
  if (CoveringSelector(state.endPositionTable[63], std::max<int>(highest, state.storagePositionTable[63])) !=
      state.endPositionTable[63])
    state.selectorsCover = 0;
}

void DecodeMacroblockTokensBool(Vp6DecoderState& state, BoolWindow& window) {
  // Chosen once per macroblock, so the coefficient loop carries no test for it.
  if (state.selectorsCover)
    DecodeBlocksBool<false>(state, window);
  else
    DecodeBlocksBool<true>(state, window);
}

void DecodeMacroblockTokensBool(Vp6DecoderState& state, BoolDecoder& decoder) {
  BoolWindow window = LoadBoolWindow(decoder);
  DecodeMacroblockTokensBool(state, window);
  // Until this store the decoder still holds its old position, so nothing else may read from it in
  // between.
  StoreBoolWindow(window, decoder);
}

void DecodeMacroblockTokensHuffman(Vp6DecoderState& state) {
  // The skip counts, unlike the reader, are updated in the state directly and carry over into the
  // next macroblock.
  HuffmanBitReader r = state.huffmanReader;
  for (int b = 0; b < 6; ++b) DecodeBlockHuffman(state, r, state.blocks[b], b < 4 ? 0 : 1);
  state.huffmanReader = r;
}

}  // namespace vp6
