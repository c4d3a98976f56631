// Probability models and their per-frame updates.
#include "vp6/models.h"

#include <algorithm>
#include <cstring>

#include "vp6/tables/coefficient_tables.h"
#include "vp6/tables/mode_tables.h"
#include "vp6/tables/vector_tables.h"

namespace vp6 {

// Maintains the probability tables that persist in the decoder state and the tables derived from
// them. Key frames first restore defaults; the update functions then change single entries in
// place as the bit stream directs, so every flag and value must be read in coded order. Scan
// order, mode probabilities, DC context probabilities and Huffman trees are derived data and go
// stale when their sources change. The Huffman trees in particular are built from the coefficient
// and run probabilities, so they come after the coefficient update.
void RebuildScan(Vp6DecoderState& state) {
  int index = 0;
  state.scanOrder[index++] = 0;
  for (int band = 0; band < 16; ++band) {
    for (int position = 1; position < 64; ++position) {
      // Within a band, positions stay in ascending order. If 1 and 5 are in band 0 and 2 is in
      // band 1, the scan begins 0, 1, 5, 2.
      if (state.reorderTable[position] == band) state.scanOrder[index++] = static_cast<std::uint8_t>(position);
    }
  }
  // Entries are 0..15 by construction (4-bit values), so all 63 positions were appended.
  const int extra = state.version > 6 ? 1 : 0;
  // Each entry holds the highest position among the scan entries up to i, plus one above version
  // 6. A scan starting 0, 8, 1 gives 1, 9, 9 there.
  int largest = 0;
  for (int i = 0; i < 64; ++i) {
    largest = std::max<int>(largest, state.scanOrder[i]);
    state.endPositionTable[i] = static_cast<std::uint8_t>(largest + extra);
  }
}

// Restores mode weights, vector probabilities and the reorder table. The mode probabilities are
// not derived here, and the coefficient and run tables get their key frame values in
// UpdateCoefficientModels.
void ResetKeyFrameModels(Vp6DecoderState& state) {
  for (int context = 0; context < 3; ++context) {
    std::memcpy(state.modeRepeatWeights[context], kModeStatsDefaults[context].repeat, 10);
    std::memcpy(state.modeChoiceWeights[context], kModeStatsDefaults[context].choice, 10);
  }
  for (int component = 0; component < 2; ++component) {
    VectorProbs& p = state.vectorProbs[component];
    const VectorProbDefaults& d = kVectorDefaults[component];
    p.signProb = d.signProb;
    p.isLongProb = d.isLongProb;
    std::memcpy(p.shortTree, d.shortTree, sizeof p.shortTree);
    std::memcpy(p.longBits, d.longBits, sizeof p.longBits);
  }
  std::memcpy(state.reorderTable, kReorderDefault, 64);
  RebuildScan(state);
}

void UpdateCoefficientModels(Vp6DecoderState& state, bool isInterFrame) {
  // Several hundred decisions a frame, nearly all of them "no update": in window form.
  BoolWindow d = LoadBoolWindow(state.boolDecoder);
  std::uint8_t carried[11];
  // On key frames, a node without an update takes the value last sent for the same node number, or
  // 128 if there was none. If node 3 gets 90 in plane 0 and nothing in plane 1, both hold 90. The
  // values carry on from DC into AC; inter frames keep their old entries instead.
  std::memset(carried, 128, sizeof carried);

  for (int plane = 0; plane < 2; ++plane) {
    for (int node = 0; node < 11; ++node) {
      if (DecodeBool(d, kDcUpdateProbs[plane][node])) {
        const std::uint8_t p = ProbabilityFromSeven(DecodeLiteral(d, 7));
        carried[node] = p;
        state.dcProbs[plane][node] = p;
      } else if (!isInterFrame) {
        state.dcProbs[plane][node] = carried[node];
      }
    }
  }

  // Must precede the run updates below, which overwrite single defaults.
  if (!isInterFrame) std::memcpy(state.runProbs, kRunDefaults, sizeof state.runProbs);

  if (DecodeBool(d, 128)) {
    // Position 0 is left out because the scan always starts with it.
    for (int position = 1; position < 64; ++position) {
      if (DecodeBool(d, kReorderUpdateProbs[position]))
        state.reorderTable[position] = static_cast<std::uint8_t>(DecodeLiteral(d, 4));
    }
    RebuildScan(state);
  }

  for (int group = 0; group < 2; ++group) {
    for (int node = 0; node < 14; ++node) {
      if (DecodeBool(d, kRunUpdateProbs[group][node]))
        state.runProbs[group][node] = ProbabilityFromSeven(DecodeLiteral(d, 7));
    }
  }

  // Coded order is context, plane, band, while storage puts plane first. Reordering these loops
  // would misread the stream and change what is carried over.
  for (int context = 0; context < 3; ++context) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int band = 0; band < 6; ++band) {
        for (int node = 0; node < 11; ++node) {
          if (DecodeBool(d, kAcUpdateProbs[context][plane][band][node])) {
            const std::uint8_t p = ProbabilityFromSeven(DecodeLiteral(d, 7));
            carried[node] = p;
            state.acProbs[plane][context][band][node] = p;
          } else if (!isInterFrame) {
            state.acProbs[plane][context][band][node] = carried[node];
          }
        }
      }
    }
  }

  // Scales the first five DC nodes by a factor in 256ths, rounded, plus an offset. Probability 200
  // with factor 128 and offset 10 gives 100 + 10 = 110. The clamp keeps the result in a byte and
  // above 0.
  for (int plane = 0; plane < 2; ++plane) {
    for (int context = 0; context < 3; ++context) {
      for (int node = 0; node < 5; ++node) {
        const int v =
            ((state.dcProbs[plane][node] * kDcContextA[node][context] + 128) >> 8) + kDcContextB[node][context];
        state.dcContextProbs[plane][context][node] = static_cast<std::uint8_t>(std::clamp(v, 1, 255));
      }
    }
  }
  // Until this store the state's decoder still has its old position, so nothing may read from it
  // earlier.
  StoreBoolWindow(d, state.boolDecoder);
}

// Reads a signed multiple of 4, with the sign ahead of the magnitude. The literal branch reaches 4
// * 127 = 508, more than a weight can hold, so callers must clamp the sum.
int ModeDelta(BoolDecoder& d) {
  if (!DecodeBool(d, 205)) return 0;
  const int sign = DecodeBit(d) ? -1 : 1;
  if (!DecodeBool(d, 171)) return sign * (DecodeBool(d, 83) ? 4 : 8);
  if (DecodeBool(d, 199)) return sign * 4 * static_cast<int>(DecodeLiteral(d, 7));
  if (DecodeBool(d, 140)) return sign * 12;
  if (DecodeBool(d, 125)) return sign * 16;
  if (DecodeBool(d, 104)) return sign * 20;
  return sign * 24;
}

static std::uint8_t AddClamped(std::uint8_t weight, int delta) {
  return static_cast<std::uint8_t>(std::clamp(weight + delta, 0, 255));
}

void UpdateModeModels(Vp6DecoderState& state) {
  BoolDecoder& d = state.boolDecoder;
  for (int context = 0; context < 3; ++context) {
    // A preset replaces the whole row first; the deltas that follow then adjust the new row.
    if (DecodeBool(d, 174)) {
      const std::uint32_t v = DecodeLiteral(d, 4);
      std::memcpy(state.modeRepeatWeights[context], kModeWeightVectors[context][v].repeat, 10);
      std::memcpy(state.modeChoiceWeights[context], kModeWeightVectors[context][v].choice, 10);
    }
    if (DecodeBool(d, 254)) {
      for (int mode = 0; mode < 10; ++mode) {
        // The repeat delta precedes the choice delta for each mode, so these two statements cannot
        // be swapped.
        state.modeRepeatWeights[context][mode] = AddClamped(state.modeRepeatWeights[context][mode], ModeDelta(d));
        state.modeChoiceWeights[context][mode] = AddClamped(state.modeChoiceWeights[context][mode], ModeDelta(d));
      }
    }
  }
  DeriveModeProbabilities(state);
}

// Maps a share to 1..255, given a numerator no larger than the denominator. The + 1 in the divisor
// also covers a zero denominator: 100 of 300 gives 25500 / 301 + 1 = 85, and 0 of 0 gives 1.
static std::uint8_t TreeProb(std::uint32_t numerator, std::uint32_t denominator) {
  return static_cast<std::uint8_t>((255u * numerator) / (denominator + 1u) + 1u);
}

void DeriveModeProbabilities(Vp6DecoderState& state) {
  for (int c = 0; c < 3; ++c) {
    const std::uint8_t* repeat = state.modeRepeatWeights[c];
    const std::uint8_t* choice = state.modeChoiceWeights[c];
    for (int j = 0; j < 10; ++j) {
      std::uint32_t w[10];
      std::uint32_t sum = 0;
      for (int k = 0; k < 10; ++k) {
        // j is the previous mode. DecodeModeTree codes a repeat before entering the tree, so j
        // itself gets no weight there.
        w[k] = k == j ? 0u : 100u * choice[k];
        sum += w[k];
      }
      // The chance of a 0 bit, meaning no repeat: weights 100 and 99 give 255 - 25500 / 200 = 128.
      // It never falls below 1.
      state.modeRepeatProbs[c][j] = static_cast<std::uint8_t>(255u - (255u * repeat[j]) / (repeat[j] + choice[j] + 1u));
      std::uint8_t* t = state.modeTreeProbs[c][j];
      // Each numerator sums the modes reached by a 0 bit at that node, so these groups must match
      // the branches in DecodeModeTree.
      t[0] = TreeProb(w[0] + w[2] + w[3] + w[4], sum);
      t[1] = TreeProb(w[0] + w[2], w[0] + w[2] + w[3] + w[4]);
      t[2] = TreeProb(w[1] + w[7], w[1] + w[5] + w[6] + w[7] + w[8] + w[9]);
      t[3] = TreeProb(w[0], w[0] + w[2]);
      t[4] = TreeProb(w[3], w[3] + w[4]);
      t[5] = TreeProb(w[1], w[1] + w[7]);
      t[6] = TreeProb(w[5] + w[6], w[5] + w[6] + w[8] + w[9]);
      t[7] = TreeProb(w[5], w[5] + w[6]);
      t[8] = TreeProb(w[8], w[8] + w[9]);
    }
  }
}

static void UpdateVectorProb(BoolDecoder& d, std::uint8_t& prob, std::uint8_t updateProb) {
  if (DecodeBool(d, updateProb)) prob = ProbabilityFromSeven(DecodeLiteral(d, 7));
}

void UpdateVectorModels(Vp6DecoderState& state) {
  BoolDecoder& d = state.boolDecoder;
  for (int c = 0; c < 2; ++c) {
    UpdateVectorProb(d, state.vectorProbs[c].isLongProb, kVectorUpdateProbs[c][0]);
    UpdateVectorProb(d, state.vectorProbs[c].signProb, kVectorUpdateProbs[c][1]);
  }
  // Separate loops, because the stream sends the flags for both components before any short tree,
  // and both short trees before any long bits.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 7; ++i) UpdateVectorProb(d, state.vectorProbs[c].shortTree[i], kVectorUpdateProbs[c][2 + i]);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 8; ++i) UpdateVectorProb(d, state.vectorProbs[c].longBits[i], kVectorUpdateProbs[c][9 + i]);
}

// Multiplies the node probabilities along the path to each of the 12 leaves. Every product drops
// its low 8 bits, so regrouping the factors could alter a weight and with it the tree. With all
// probabilities at 128, leaf 11 gets 64 and leaf 0 gets 63.
void CoefficientLeafWeights(const std::uint8_t probs[11], std::uint32_t weights[12]) {
  auto p = [&](int i) { return static_cast<std::uint32_t>(probs[i]); };
  auto q = [&](int i) { return 255u - probs[i]; };
  auto mul = [](std::uint32_t a, std::uint32_t b) { return (a * b) >> 8; };
  weights[11] = mul(p(0), p(1));
  weights[0] = mul(q(1), p(0));
  const std::uint32_t x = q(0);
  weights[1] = mul(p(2), x);
  const std::uint32_t a = mul(q(2), x);
  const std::uint32_t b = mul(p(3), a);
  weights[2] = mul(p(4), b);
  const std::uint32_t c = mul(q(4), b);
  weights[3] = mul(p(5), c);
  weights[4] = mul(q(5), c);
  const std::uint32_t dd = mul(q(3), a);
  const std::uint32_t e = mul(p(6), dd);
  weights[5] = mul(p(7), e);
  weights[6] = mul(q(7), e);
  const std::uint32_t f = mul(q(6), dd);
  const std::uint32_t g = mul(p(8), f);
  weights[7] = mul(p(9), g);
  weights[8] = mul(q(9), g);
  const std::uint32_t h = mul(q(8), f);
  weights[9] = mul(p(10), h);
  weights[10] = mul(q(10), h);
}

// Works the same way for nine leaves, using only the first eight of the 14 probabilities.
void RunLeafWeights(const std::uint8_t probs[14], std::uint32_t weights[9]) {
  auto r = [&](int i) { return static_cast<std::uint32_t>(probs[i]); };
  auto q = [&](int i) { return 255u - probs[i]; };
  auto mul = [](std::uint32_t a, std::uint32_t b) { return (a * b) >> 8; };
  const std::uint32_t a = mul(r(0), r(1));
  weights[0] = mul(r(2), a);
  weights[1] = mul(q(2), a);
  const std::uint32_t b = mul(q(1), r(0));
  weights[2] = mul(r(3), b);
  weights[3] = mul(q(3), b);
  const std::uint32_t q0r4 = mul(q(0), r(4));
  const std::uint32_t c = mul(q0r4, r(5));
  weights[4] = mul(r(6), c);
  weights[5] = mul(q(6), c);
  const std::uint32_t d = mul(q0r4, q(5));
  weights[6] = mul(r(7), d);
  weights[7] = mul(q(7), d);
  weights[8] = mul(q(0), q(4));
}

// Repeatedly joins the two lightest elements, the lighter under bit 0. Weights 5, 1, 2 give the
// pairs (2, 1) and (3, 5): symbol 0 is coded 1, symbol 1 is 00 and symbol 2 is 01. n may be at
// most 24, and tree needs 2 * (n - 1) entries.
void BuildHuffmanTree(const std::uint32_t* weights, int n, HuffmanTreeEntry* tree) {
  struct Element {
    std::uint32_t weight;
    std::uint16_t code;
  };
  Element list[24];
  int count = 0;
  auto insert = [&](Element e) {
    // A new element goes in front of those of equal weight; this tie rule affects which codes
    // result.
    int at = 0;
    while (at < count && list[at].weight < e.weight) ++at;
    for (int i = count; i > at; --i) list[i] = list[i - 1];
    list[at] = e;
    ++count;
  };
  // A zero weight counts as 1. Leaf codes are odd, which is how DecodeSymbol recognises them.
  for (int i = 0; i < n; ++i) insert({weights[i] == 0 ? 1u : weights[i], static_cast<std::uint16_t>(2 * i + 1)});
  // Pairs are filled from the last down to 0, so the final join becomes the root, where
  // DecodeSymbol starts.
  for (int i = n - 2; i >= 0; --i) {
    const Element a = list[0];
    const Element b = list[1];
    for (int k = 2; k < count; ++k) list[k - 2] = list[k];
    count -= 2;
    tree[2 * i] = a.code;
    tree[2 * i + 1] = b.code;
    insert({a.weight + b.weight, static_cast<std::uint16_t>(2 * i)});
  }
}

void BuildHuffmanTrees(Vp6DecoderState& state) {
  std::uint32_t weights[12];
  for (int plane = 0; plane < 2; ++plane) {
    CoefficientLeafWeights(state.dcProbs[plane], weights);
    BuildHuffmanTree(weights, 12, state.dcTrees[plane]);
  }
  for (int group = 0; group < 2; ++group) {
    RunLeafWeights(state.runProbs[group], weights);
    BuildHuffmanTree(weights, 9, state.runTrees[group]);
  }
  for (int context = 0; context < 3; ++context)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band) {
        // The probabilities are indexed plane first, the trees context first.
        CoefficientLeafWeights(state.acProbs[plane][context][band], weights);
        BuildHuffmanTree(weights, 12, state.acTrees[context][plane][band]);
      }
}

}  // namespace vp6
