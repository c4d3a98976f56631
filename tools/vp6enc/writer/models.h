// The writer's copy of the decoder's probability models, kept in step frame by
// frame: key-frame resets, the derived tables (scan order, end positions, DC
// context probabilities, mode probabilities) and the per-frame updates.
#pragma once

#include <cstdint>

namespace vp6writer {

struct CoefficientModels {
  uint8_t dc[2][11];           // [plane type][node]
  uint8_t ac[2][3][6][11];     // [plane type][context][band][node]
  uint8_t run[2][14];          // [group][node]
  uint8_t dcContext[2][3][5];  // derived: [plane type][context][node]
  uint8_t reorder[64];         // [zigzag position] -> band 0..15
  uint8_t scan[64];            // [scan index] -> zigzag position
  uint8_t endPosition[64];     // [scan index] -> transform selector

  void RebuildScan(int version);
  void DeriveDcContext();
};

struct ModeModels {
  uint8_t choice[3][10];  // [context][mode]
  uint8_t repeat[3][10];
  uint8_t repeatProbs[3][10];   // derived: [context][previous mode]
  uint8_t treeProbs[3][10][9];  // derived: [context][previous mode][node]

  void Reset();
  void Derive();
};

struct VectorModels {
  uint8_t sign[2];
  uint8_t isLong[2];
  uint8_t shortTree[2][7];
  uint8_t longBits[2][8];

  void Reset();
  // The 17 probabilities of a component in update order (isLong, sign, short, long).
  uint8_t* Slot(int component, int index);
};

// A probability as a sent 7-bit value turns it into: 2v, or 1 for v = 0.
inline int ProbabilityFromSeven(int v) { return v == 0 ? 1 : 2 * v; }
// The sent value whose probability lies nearest to p.
int SevenFromProbability(int p);

// Cost in 1/256 bit of coding `bit` with probability `prob` of a 0.
uint32_t BitCost(int bit, int prob);

}  // namespace vp6writer
