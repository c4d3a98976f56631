// Probability models: sent probabilities, carried defaults, scan order and end
// positions, mode weights and their derived probabilities, Huffman trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "bool_encoder.h"
#include "vp6/models.h"
#include "vp6/tables/coefficient_tables.h"
#include "vp6/tables/mode_tables.h"
#include "vp6/tables/vector_tables.h"

namespace {

using namespace vp6;

// Writes probability updates with a test encoder, reads them back through the bool decoder inside
// a fresh state, and compares the tables that the update functions leave behind. The encoder calls
// have to follow the read order and the probabilities of the function under test, because one
// misplaced flag changes the meaning of what follows it. Scan, reset and derivation tests need no
// stream: they set fields of the state and call the function directly. The Huffman and leaf-weight
// tests work on plain arrays, and the last test spot-checks constant tables.
std::unique_ptr<Vp6DecoderState> FreshState() { return std::make_unique<Vp6DecoderState>(); }

// The decoder gets the two ends of the vector's storage, so callers keep the bytes in a named
// local until the model update has finished reading.
void StartDecoding(Vp6DecoderState& s, const std::vector<std::uint8_t>& bytes) {
  InitBoolDecoder(s.boolDecoder, bytes.data(), bytes.data() + bytes.size());
}

// Coefficient updates with nothing sent except, optionally, luma DC node 3.
std::vector<std::uint8_t> CoefficientUpdates(bool sendLumaDcNode3, std::uint32_t value) {
  vp6test::BoolEncoder e;
  for (int plane = 0; plane < 2; ++plane)
    for (int node = 0; node < 11; ++node) {
      // A flag is written for each of the 22 DC nodes whether or not a value follows, and the
      // 7-bit value comes directly after its own flag.
      const bool send = sendLumaDcNode3 && plane == 0 && node == 3;
      e.Bool(send, kDcUpdateProbs[plane][node]);
      if (send) e.Literal(value, 7);
    }
  // A single flag at even probability sits between the DC and the run flags. Leaving it out would
  // make the reader take the first run flag in its place.
  e.Bool(0, 128);
  for (int group = 0; group < 2; ++group)
    for (int node = 0; node < 14; ++node) e.Bool(0, kRunUpdateProbs[group][node]);
  // These are 3 * 2 * 6 * 11 = 396 flags, nested in the order in which they have to be read.
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int n = 0; n < 11; ++n) e.Bool(0, kAcUpdateProbs[c][p][b][n]);
  return e.Finish();
}

// Seven bits are doubled to cover the 8-bit range, so 127 gives 254. Zero is the exception: it
// becomes 1, because a probability of 0 must not reach the models.
TEST(Models, ProbabilityFromSevenIsNeverZero) {
  EXPECT_EQ(ProbabilityFromSeven(0), 1);
  EXPECT_EQ(ProbabilityFromSeven(1), 2);
  EXPECT_EQ(ProbabilityFromSeven(127), 254);
}

// The second argument of UpdateCoefficientModels is false for a key frame and true for an inter
// frame. On a key frame unsent DC and AC nodes fall back to 128, while unsent run probabilities
// come from their own default table.
TEST(Models, KeyFrameWithoutUpdatesGivesEveryCoefficientNode128) {
  auto s = FreshState();
  const auto bytes = CoefficientUpdates(false, 0);
  StartDecoding(*s, bytes);
  UpdateCoefficientModels(*s, false);
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < 11; ++n) EXPECT_EQ(s->dcProbs[p][n], 128);
  EXPECT_EQ(s->acProbs[1][2][5][10], 128);
  EXPECT_EQ(s->runProbs[1][13], kRunDefaults[1][13]);
  // DC context probabilities derived from 128: node 0, context 0 = ((128 * 122 + 128) >> 8) + 133.
  EXPECT_EQ(s->dcContextProbs[0][0][0], ((128 * 122 + 128) >> 8) + 133);
  // (28288 + 128) >> 8 is 111, and the negative offset brings it to 81. Context 0 above works out
  // as 61 + 133 = 194.
  EXPECT_EQ(s->dcContextProbs[0][2][2], ((128 * 221 + 128) >> 8) - 30);
  EXPECT_EQ(s->dcContextProbs[1][1][1], 1);
}

// On a key frame a sent value also becomes the default for the same node number in what is read
// later. The literal 60 doubles to 120 for luma DC node 3, and chroma DC and both AC planes
// inherit it, though nothing was sent for them. Node 2 was never sent and stays at 128.
TEST(Models, SentNodeCarriesOverToLaterDefaultsOnKeyFrames) {
  auto s = FreshState();
  const auto bytes = CoefficientUpdates(true, 60);
  StartDecoding(*s, bytes);
  UpdateCoefficientModels(*s, false);
  EXPECT_EQ(s->dcProbs[0][3], 120);
  EXPECT_EQ(s->dcProbs[1][3], 120);
  EXPECT_EQ(s->dcProbs[1][2], 128);
  EXPECT_EQ(s->acProbs[0][0][0][3], 120);
  EXPECT_EQ(s->acProbs[1][2][5][3], 120);
}

// The same stream as in the key frame test, read as an inter frame: only the sent node changes and
// there is no carry-over, so chroma DC node 3 keeps its old value.
TEST(Models, InterFrameKeepsUnsentProbabilities) {
  auto s = FreshState();
  // Three different fill values show which table a wrong result came from. Using sizeof as the
  // element count holds only while the elements are one byte wide.
  std::fill(&s->acProbs[0][0][0][0], &s->acProbs[0][0][0][0] + sizeof s->acProbs, 77);
  std::fill(&s->dcProbs[0][0], &s->dcProbs[0][0] + sizeof s->dcProbs, 99);
  std::fill(&s->runProbs[0][0], &s->runProbs[0][0] + sizeof s->runProbs, 55);
  const auto bytes = CoefficientUpdates(true, 60);
  StartDecoding(*s, bytes);
  UpdateCoefficientModels(*s, true);
  EXPECT_EQ(s->dcProbs[0][3], 120);
  EXPECT_EQ(s->dcProbs[1][3], 99);
  EXPECT_EQ(s->acProbs[1][2][5][3], 77);
  EXPECT_EQ(s->runProbs[0][0], 55);
}

TEST(Models, DefaultScanIsZigzagAndEndPositionsDependOnVersion) {
  auto s = FreshState();
  // The version has to be set before the reset, because the reset also builds the end positions
  // that depend on it.
  s->version = 7;
  ResetKeyFrameModels(*s);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(s->scanOrder[i], i);
    EXPECT_EQ(s->endPositionTable[i], i + 1);
  }
  // Changing the version alone leaves the table as it was; RebuildScan has to run again. Version 6
  // then stores the position itself, where version 7 stores one more.
  s->version = 6;
  RebuildScan(*s);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s->endPositionTable[i], i);
}

TEST(Models, ReorderedScanTakesPositionsBandByBand) {
  auto s = FreshState();
  s->version = 8;
  // Each entry gives the band of a coefficient position. Bands are taken in rising order, and
  // positions within a band in rising order too: band 0 gives 3 then 10, band 2 gives 1, and band
  // 15 gives the rest from 2 on. Position 0 comes first although its own entry says 15.
  std::fill(std::begin(s->reorderTable), std::end(s->reorderTable), 15);
  s->reorderTable[10] = 0;
  s->reorderTable[3] = 0;
  s->reorderTable[1] = 2;
  RebuildScan(*s);
  EXPECT_EQ(s->scanOrder[0], 0);
  EXPECT_EQ(s->scanOrder[1], 3);
  EXPECT_EQ(s->scanOrder[2], 10);
  EXPECT_EQ(s->scanOrder[3], 1);
  EXPECT_EQ(s->scanOrder[4], 2);
  // An end position is the highest position scanned so far plus one. After 0 and 3 it is 4; after
  // 0, 3, 10 and 1 it is still 11, because the later 1 does not lower the maximum.
  EXPECT_EQ(s->endPositionTable[0], 1);
  EXPECT_EQ(s->endPositionTable[1], 4);
  EXPECT_EQ(s->endPositionTable[3], 11);
  EXPECT_EQ(s->endPositionTable[63], 64);
}

TEST(Models, KeyFrameResetRestoresModeAndVectorDefaults) {
  auto s = FreshState();
  ResetKeyFrameModels(*s);
  // Spot values from both weight tables and from both vector components; a fresh state that the
  // reset had not filled would not hold them.
  EXPECT_EQ(s->modeChoiceWeights[0][0], 42);
  EXPECT_EQ(s->modeRepeatWeights[1][0], 229);
  EXPECT_EQ(s->vectorProbs[0].isLongProb, 162);
  EXPECT_EQ(s->vectorProbs[1].longBits[7], 253);
  EXPECT_EQ(s->vectorProbs[1].shortTree[0], 204);
}

// For each of three contexts the stream has a stored-vector flag with an optional 4-bit index,
// then a delta flag with 20 optional deltas, which alternate repeat and choice for ten modes.
TEST(Models, ModeDeltaValuesAndWeightClamping) {
  auto s = FreshState();
  vp6test::BoolEncoder e;
  // Context 0: no stored vector; deltas +24 and -24 for mode 0 (repeat, choice), 0 elsewhere.
  e.Bool(0, 174);
  e.Bool(1, 254);
  // Writes one delta of magnitude 24 through the short code path. The sign comes before the
  // magnitude, and a 1 makes the delta negative.
  auto plus24 = [&](int sign) {
    e.Bool(1, 205);
    e.Bit(sign);
    e.Bool(1, 171);
    e.Bool(0, 199);
    e.Bool(0, 140);
    e.Bool(0, 125);
    e.Bool(0, 104);
  };
  plus24(0);
  plus24(1);
  // Two of the 20 deltas are written above, so 18 zero flags complete the context.
  for (int i = 2; i < 20; ++i) e.Bool(0, 205);
  // Context 1: stored vector 15. Context 2: delta 4 * 5 for every weight.
  e.Bool(1, 174);
  e.Literal(15, 4);
  // Without deltas, context 1 has to end up as an exact copy of the stored vector.
  e.Bool(0, 254);
  e.Bool(0, 174);
  e.Bool(1, 254);
  for (int i = 0; i < 20; ++i) {
    e.Bool(1, 205);
    e.Bit(0);
    e.Bool(1, 171);
    // A 1 here selects the long form, a 7-bit literal that is multiplied by 4, so 5 gives a delta
    // of 20.
    e.Bool(1, 199);
    e.Literal(5, 7);
  }
  const auto bytes = e.Finish();
  StartDecoding(*s, bytes);
  // Deltas are added to the weights already present, so the starting values go in before the
  // update. They are chosen to leave the byte range: 250 + 24 stops at 255, 10 - 24 stops at 0,
  // and 240 + 20 stops at 255.
  s->modeRepeatWeights[0][0] = 250;
  s->modeChoiceWeights[0][0] = 10;
  s->modeRepeatWeights[0][1] = 33;
  s->modeChoiceWeights[2][9] = 240;
  UpdateModeModels(*s);
  EXPECT_EQ(s->modeRepeatWeights[0][0], 255);
  EXPECT_EQ(s->modeChoiceWeights[0][0], 0);
  EXPECT_EQ(s->modeRepeatWeights[0][1], 33);
  EXPECT_EQ(s->modeRepeatWeights[1][0], kModeWeightVectors[1][15].repeat[0]);
  EXPECT_EQ(s->modeChoiceWeights[1][2], kModeWeightVectors[1][15].choice[2]);
  EXPECT_EQ(s->modeChoiceWeights[2][9], 255);
  // This weight was never seeded, so it starts at zero in the fresh state and the delta alone
  // gives 20.
  EXPECT_EQ(s->modeRepeatWeights[2][3], 20);
}

TEST(Models, DerivedModeProbabilitiesStayInRange) {
  auto s = FreshState();
  ResetKeyFrameModels(*s);
  DeriveModeProbabilities(*s);
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 10; ++j) {
      // The divisor is the sum of both weights plus one, so it cannot be zero and the quotient
      // stays below 255. That keeps both kinds of probability at 1 or more.
      EXPECT_GE(s->modeRepeatProbs[c][j], 1);
      for (int n = 0; n < 9; ++n) EXPECT_GE(s->modeTreeProbs[c][j][n], 1);
    }
  // Context 0, previous mode 0: R = 69, C = 42 -> 255 - 255 * 69 / 112.
  EXPECT_EQ(s->modeRepeatProbs[0][0], 255 - (255 * 69) / 112);
  // Node 3 with previous mode 0: w0 = 0 -> 1.
  EXPECT_EQ(s->modeTreeProbs[0][0][3], 1);
  // Node 4 with previous mode 0: w3 = 4200, w4 = 2200.
  EXPECT_EQ(s->modeTreeProbs[0][0][4], (255u * 4200) / 6401 + 1);
}

// Walks the tree depth first and returns the number of bits on the path to the symbol, or -1 if no
// leaf holds it. A node is a pair of neighbouring entries, one for each bit value.
int CodeLength(const HuffmanTreeEntry* tree, int symbol) {
  struct Item {
    int node;
    int depth;
  };
  std::vector<Item> stack{{0, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    for (int bit = 0; bit < 2; ++bit) {
      const int entry = tree[item.node + bit];
      // An odd entry is a leaf with the symbol in the upper bits; an even entry is the index of
      // the next pair.
      if (entry & 1) {
        if ((entry >> 1) == symbol) return item.depth + 1;
      } else {
        stack.push_back({entry, item.depth + 1});
      }
    }
  }
  return -1;
}

TEST(Models, HuffmanTreeOfTwelveEqualWeightsHasFourThreeBitAndEightFourBitCodes) {
  const std::uint32_t weights[12] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  // A tree with n leaves has n - 1 inner nodes of two entries each, so 12 leaves need 22 entries.
  HuffmanTreeEntry tree[22];
  BuildHuffmanTree(weights, 12, tree);
  int three = 0, four = 0;
  for (int symbol = 0; symbol < 12; ++symbol) {
    const int length = CodeLength(tree, symbol);
    three += length == 3;
    four += length == 4;
  }
  // Equal weights merge into six pairs, then three groups of four. Two of those groups join before
  // the third does, so the third keeps 3-bit codes and the other eight leaves get 4 bits.
  EXPECT_EQ(three, 4);
  EXPECT_EQ(four, 8);
}

TEST(Models, HuffmanTreeGivesHeavierLeavesShorterCodesAndTreatsZeroAsOne) {
  const std::uint32_t weights[9] = {1000, 0, 0, 1, 500, 3, 3, 250, 2};
  HuffmanTreeEntry tree[16];
  BuildHuffmanTree(weights, 9, tree);
  // The small leaves, with zeros counted as one, sum to 11. Adding 250 and then 500 gives 761,
  // still below 1000, so the three heavy leaves split off at depths 1, 2 and 3.
  EXPECT_EQ(CodeLength(tree, 0), 1);
  EXPECT_EQ(CodeLength(tree, 4), 2);
  EXPECT_EQ(CodeLength(tree, 7), 3);
  // Symbols of weight zero still need a code, so none may be missing from the tree.
  for (int symbol = 0; symbol < 9; ++symbol) EXPECT_GT(CodeLength(tree, symbol), 0) << symbol;
}

TEST(Models, LeafWeightsOfEvenProbabilities) {
  std::uint8_t probs[14];
  std::fill(std::begin(probs), std::end(probs), 128);
  std::uint32_t coefficient[12];
  CoefficientLeafWeights(probs, coefficient);
  // The complement of a probability is 255 - p, not 256 - p. With p = 128 it is 127, so this
  // product gives 64 and the next two give 63.
  EXPECT_EQ(coefficient[11], (128u * 128) >> 8);  // end of block: p0 * p1
  EXPECT_EQ(coefficient[0], (127u * 128) >> 8);   // zero: q1 * p0
  EXPECT_EQ(coefficient[1], (128u * 127) >> 8);   // one: p2 * q0
  std::uint32_t run[9];
  RunLeafWeights(probs, run);
  EXPECT_EQ(run[8], (127u * 127) >> 8);
  // Each product is shifted down before the next multiplication: 128 * 128 gives 64, and 128 * 64
  // gives 32.
  EXPECT_EQ(run[0], (128u * ((128u * 128) >> 8)) >> 8);
}

// Checks first and last entries and places where a value changes, which is where a lost or shifted
// table entry would show.
TEST(Tables, TellingEntries) {
  EXPECT_EQ(kDcUpdateProbs[0][0], 146);
  EXPECT_EQ(kDcUpdateProbs[1][10], 255);
  EXPECT_EQ(kReorderUpdateProbs[1], 132);
  EXPECT_EQ(kReorderUpdateProbs[63], 255);
  EXPECT_EQ(kReorderDefault[63], 15);
  EXPECT_EQ(kAcUpdateProbs[0][0][0][0], 227);
  EXPECT_EQ(kAcUpdateProbs[2][0][1][0], 232);
  EXPECT_EQ(kAcUpdateProbs[2][1][5][10], 255);
  EXPECT_EQ(kRunDefaults[0][0], 198);
  EXPECT_EQ(kRunDefaults[1][13], 254);
  EXPECT_EQ(kBoolBandTable[21], 3);
  EXPECT_EQ(kBoolBandTable[22], 4);
  // Index 64 is one past the last coefficient position and still has to be a valid entry.
  EXPECT_EQ(kBoolBandTable[64], 7);
  EXPECT_EQ(kHuffmanBandTable[63], 3);
  EXPECT_EQ(kModeWeightVectors[0][0].repeat[0], 9);
  EXPECT_EQ(kModeWeightVectors[2][15].choice[8], 0);
  EXPECT_EQ(kModeWeightVectors[1][12].choice[2], 172);
  EXPECT_EQ(kVectorUpdateProbs[0][16], 252);
  EXPECT_EQ(kVectorDefaults[0].shortTree[5], 39);
  // The base plus all extra bits set is the largest magnitude that token 10 can express.
  EXPECT_EQ(kTokenBaseMagnitude[10] + (1 << kTokenExtraBits[10]) - 1, 2114);
}

}  // namespace
