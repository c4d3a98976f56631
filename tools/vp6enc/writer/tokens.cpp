/*
 * Turns quantised blocks into coded tokens by two routes that walk the coefficients in the models'
 * scan order. On the boolean route each decision goes to a sink together with a pointer to its
 * probability, so one walk serves both encoding and counting. The Huffman route needs its codes
 * built and the whole frame planned before the first block is written, and the blocks must then be
 * written in the planned order, because a run count is sent only with the block that starts the
 * run. On both routes the size of the value just coded selects the model for the next token.
 */
#include "vp6enc/writer/tokens.h"

#include <algorithm>
#include <cstdlib>

#include "vp6enc/writer/tables.h"

namespace vp6writer {

void DcFlagContext::StartFrame(int mbCols) {
  // Above() reaches index 2 * mbCols + 5 for luma and mbCols + 2 for chroma, so these sizes cover
  // the last column. assign also clears the flags of the previous frame.
  lumaAbove_.assign(static_cast<size_t>(2 * mbCols + 8), 0);
  uAbove_.assign(static_cast<size_t>(mbCols + 8), 0);
  vAbove_.assign(static_cast<size_t>(mbCols + 8), 0);
  StartRow();
}

void DcFlagContext::StartRow() {
  for (uint8_t& f : left_) f = 0;
}

// Blocks 0 and 2 share an entry, as do 1 and 3, so the lower luma blocks see the flags left by the
// upper ones. For mbx = 1, block 3 uses entry 6 + 2 + 1 = 9.
uint8_t& DcFlagContext::Above(int mbx, int b) {
  if (b < 4) return lumaAbove_[static_cast<size_t>(6 + 2 * mbx + (b & 1))];
  return (b == 4 ? uAbove_ : vAbove_)[static_cast<size_t>(3 + mbx)];
}

// Slot 0 serves blocks 0 and 1, slot 1 blocks 2 and 3, and slots 2 and 3 blocks 4 and 5.
uint8_t& DcFlagContext::Left(int b) { return left_[b < 2 ? 0 : b < 4 ? 1 : b - 2]; }

namespace {

// Token number (1..10) for a nonzero magnitude.
int TokenFor(int magnitude) {
  if (magnitude <= 4) return magnitude;
  // The search must run from the largest base down: going up, the lowest category would match at
  // once for larger magnitudes too.
  for (int t = 5; t >= 0; --t)
    if (magnitude >= tables::kCategoryBase[t]) return 5 + t;
  return 5;
}

// The nonzero-token tree from node 2 on, then extra bits and sign. p(n) gives the node probability.
template <class ProbOf>
void WriteValue(TokenSink& sink, int value, ProbOf p) {
  // The value must be nonzero; the caller has already dealt with node 0, and node 1 is used only
  // for zeros.
  const int magnitude = std::abs(value);
  const int token = TokenFor(magnitude);
  if (token == 1) {
    sink.Bool(0, p(2));
  } else {
    sink.Bool(1, p(2));
    if (token <= 4) {
      sink.Bool(0, p(3));
      if (token == 2) {
        sink.Bool(0, p(4));
      } else {
        sink.Bool(1, p(4));
        sink.Bool(token == 4, p(5));
      }
    } else {
      sink.Bool(1, p(3));
      if (token <= 6) {
        sink.Bool(0, p(6));
        sink.Bool(token == 6, p(7));
      } else {
        sink.Bool(1, p(6));
        if (token <= 8) {
          sink.Bool(0, p(8));
          sink.Bool(token == 8, p(9));
        } else {
          sink.Bool(1, p(8));
          sink.Bool(token == 10, p(10));
        }
      }
      const int c = token - 5;
      // The remainder above the category's base goes out from its top bit, which uses probability
      // entry 0.
      const int extra = magnitude - tables::kCategoryBase[c];
      for (int i = tables::kCategoryBits[c] - 1; i >= 0; --i)
        sink.Bool((extra >> i) & 1, &tables::kCategoryProbs[c][tables::kCategoryBits[c] - 1 - i]);
    }
  }
  sink.Bit(value < 0);
}

// Also the index of the model set for the next AC token: 0 after a zero, 1 after a magnitude of
// one, 2 after anything larger.
int ContextOf(int value) {
  const int m = std::abs(value);
  return m == 0 ? 0 : m == 1 ? 1 : 2;
}

// Runs of 1 to 8 are leaves of the tree; longer ones send run - 9 in six bits, lowest bit first. A
// run of 11 gives v = 2 and the bits 0, 1, 0, 0, 0, 0. Scan indices 1 to 63 allow at most 62 zeros
// before a nonzero value, so v stays within six bits.
void WriteRun(TokenSink& sink, const uint8_t* r, int run) {
  if (run <= 4) {
    sink.Bool(0, &r[0]);
    if (run <= 2) {
      sink.Bool(0, &r[1]);
      sink.Bool(run == 2, &r[2]);
    } else {
      sink.Bool(1, &r[1]);
      sink.Bool(run == 4, &r[3]);
    }
  } else {
    sink.Bool(1, &r[0]);
    if (run <= 8) {
      sink.Bool(0, &r[4]);
      if (run <= 6) {
        sink.Bool(0, &r[5]);
        sink.Bool(run == 6, &r[6]);
      } else {
        sink.Bool(1, &r[5]);
        sink.Bool(run == 8, &r[7]);
      }
    } else {
      sink.Bool(1, &r[4]);
      const int v = run - 9;
      for (int i = 0; i < 6; ++i) sink.Bool((v >> i) & 1, &r[8 + i]);
    }
  }
}

}  // namespace

int HighestNonzero(const CodedBlock& block) {
  for (int z = 63; z >= 0; --z)
    if (block.values[z] != 0) return z;
  return -1;
}

int LastNonzeroScanIndex(const CodedBlock& block, const CoefficientModels& m) {
  for (int k = 63; k >= 1; --k)
    if (block.values[m.scan[k]] != 0) return k;
  return 0;
}

int WriteBoolBlock(TokenSink& sink, const CoefficientModels& m, const CodedBlock& block, uint8_t& aboveFlag,
                   uint8_t& leftFlag) {
  const int t = block.planeType;
  // The sum of the two neighbour flags, 0 to 2, picks the DC context.
  const int c = aboveFlag + leftFlag;
  const int dc = block.values[0];
  int context;
  if (dc == 0) {
    sink.Bool(0, &m.dcContext[t][c][0]);
    aboveFlag = leftFlag = 0;
    context = 0;
  } else {
    sink.Bool(1, &m.dcContext[t][c][0]);
    aboveFlag = leftFlag = 1;
    // Nodes up to 4 depend on the neighbours; the later ones share one set per plane type.
    WriteValue(sink, dc, [&](int n) { return n <= 4 ? &m.dcContext[t][c][n] : &m.dc[t][n]; });
    context = ContextOf(dc);
  }
  const int last = LastNonzeroScanIndex(block, m);
  int k = 1;
  while (k < 64) {
    const uint8_t* p = m.ac[t][context][tables::kBoolBandTable[k]];
    // Past index 1, context 0 occurs only after a zero run, where a nonzero value is certain and
    // node 0 is therefore left out. At index 1 it may just mean a zero DC, so node 0 is still
    // sent.
    const bool readsNode0 = k <= 1 || context != 0;
    if (k > last) {
      // End of block; never right after a zero run, which needs a nonzero token next.
      sink.Bool(0, &p[0]);
      sink.Bool(0, &p[1]);
      // Here k is last + 1, the index at which the reader meets the end token.
      return k;
    }
    const int value = block.values[m.scan[k]];
    if (value == 0) {
      // The scan needs no bound: k <= last guarantees a nonzero value ahead.
      int run = 0;
      while (block.values[m.scan[k + run]] == 0) ++run;
      if (readsNode0) sink.Bool(0, &p[0]);
      sink.Bool(1, &p[1]);
      // The group follows the index where the run starts, not where it ends.
      WriteRun(sink, m.run[k < 6 ? 0 : 1], run);
      context = 0;
      k += run;
      continue;
    }
    if (readsNode0) sink.Bool(1, &p[0]);
    WriteValue(sink, value, [&](int n) { return &p[n]; });
    context = ContextOf(value);
    ++k;
  }
  // A nonzero value at index 63 fills the block, so no end token is sent.
  return 63;
}

std::vector<HuffmanBlockPlan> PlanHuffmanFrame(const std::vector<CodedBlock>& blocks, const CoefficientModels& m,
                                               bool useDcEnd) {
  std::vector<HuffmanBlockPlan> plans(blocks.size());
  // Indices of each plane type's blocks in decoding order.
  std::vector<size_t> order[2];
  for (size_t i = 0; i < blocks.size(); ++i) order[blocks[i].planeType].push_back(i);
  for (int t = 0; t < 2; ++t) {
    const std::vector<size_t>& list = order[t];
    // How many of the following blocks of this plane type are already covered by a run count. DC
    // and AC runs are tracked separately and may overlap.
    int skipDc = 0, skipAc = 0;
    for (size_t n = 0; n < list.size(); ++n) {
      const CodedBlock& b = blocks[list[n]];
      HuffmanBlockPlan& plan = plans[list[n]];
      const int last = LastNonzeroScanIndex(b, m);
      const bool noAc = last == 0;
      if (skipDc > 0) {
        --skipDc;
        plan.dc = HuffmanBlockPlan::Dc::Skipped;
      } else if (b.values[0] != 0) {
        plan.dc = HuffmanBlockPlan::Dc::Value;
      } else {
        // An isolated empty block may end at its DC symbol (leaving the AC
        // counter alone); a row of zero DCs is sent as one run.
        const bool nextEmpty = n + 1 < list.size() && blocks[list[n + 1]].values[0] == 0;
        // With an AC run pending this block is already counted in it, so it must go on to the AC
        // part below and use up its share.
        if (useDcEnd && noAc && skipAc == 0 && !nextEmpty) {
          plan.dc = HuffmanBlockPlan::Dc::EndOfBlock;
          plan.ac = HuffmanBlockPlan::Ac::None;
          plan.lastIndex = 0;
          continue;
        }
        // The count includes this block and stops at 74, the largest number PutSkipCount can send.
        // Three zero DCs in a row give runCount 3 here and mark the next two blocks Skipped.
        int count = 0;
        while (count < 74 && n + static_cast<size_t>(count) < list.size() &&
               blocks[list[n + static_cast<size_t>(count)]].values[0] == 0)
          ++count;
        plan.dc = HuffmanBlockPlan::Dc::ZeroStartsRun;
        plan.runCount = count;
        skipDc = count - 1;
      }
      if (skipAc > 0) {
        --skipAc;
        plan.ac = HuffmanBlockPlan::Ac::Skipped;
        plan.lastIndex = 1;
      } else if (noAc) {
        int count = 0;
        while (count < 74 && n + static_cast<size_t>(count) < list.size() &&
               LastNonzeroScanIndex(blocks[list[n + static_cast<size_t>(count)]], m) == 0)
          ++count;
        plan.ac = HuffmanBlockPlan::Ac::EndStartsRun;
        // Kept apart from runCount because one block can start both a DC run and an AC run.
        plan.acRunCount = count;
        skipAc = count - 1;
        plan.lastIndex = 1;
      } else {
        plan.ac = HuffmanBlockPlan::Ac::Tokens;
        // Matches what WriteBoolBlock returns: with the last nonzero value at index 5, the end
        // symbol is read at index 6.
        plan.lastIndex = last == 63 ? 63 : last + 1;
      }
    }
  }
  return plans;
}

void HuffmanCodes::Build(const CoefficientModels& m) {
  for (int t = 0; t < 2; ++t) {
    const auto w = TokenLeafWeights(m.dc[t]);
    dc[t] = BuildHuffmanCode(w.data(), 12);
    // Here t counts the run groups, not plane types; there happen to be two of each.
    const auto r = RunLeafWeights(m.run[t]);
    run[t] = BuildHuffmanCode(r.data(), 9);
    for (int c = 0; c < 3; ++c)
      for (int band = 0; band < 4; ++band) {
        const auto a = TokenLeafWeights(m.ac[t][c][band]);
        // The index order changes: the models put plane type first, the codes context first.
        ac[c][t][band] = BuildHuffmanCode(a.data(), 12);
      }
  }
}

namespace {

void PutSymbol(BitWriter& out, const HuffmanCode& code, int symbol) {
  out.Put(code.bits[static_cast<size_t>(symbol)], code.length[static_cast<size_t>(symbol)]);
}

// n must be 1 to 74. The cost grows in steps: 2 bits up to 2, 4 bits up to 6, 5 bits up to 10 and
// 9 bits above. For n = 20 it sends 3, then a 1 bit, then 9 in six bits.
void PutSkipCount(BitWriter& out, int n) {
  if (n == 1)
    out.Put(0, 2);
  else if (n == 2)
    out.Put(1, 2);
  else if (n <= 6) {
    out.Put(2, 2);
    out.Put(static_cast<uint32_t>(n - 3), 2);
  } else if (n <= 10) {
    out.Put(3, 2);
    out.PutBit(0);
    out.Put(static_cast<uint32_t>(n - 7), 2);
  } else {
    out.Put(3, 2);
    out.PutBit(1);
    out.Put(static_cast<uint32_t>(n - 11), 6);
  }
}

// Token numbers double as symbol numbers. Unlike the boolean route, the extra bits go out as one
// plain field without probabilities.
void PutValue(BitWriter& out, const HuffmanCode& code, int value) {
  const int magnitude = std::abs(value);
  const int token = TokenFor(magnitude);
  PutSymbol(out, code, token);
  if (token >= 5) {
    const int c = token - 5;
    out.Put(static_cast<uint32_t>(magnitude - tables::kCategoryBase[c]), tables::kCategoryBits[c]);
  }
  out.PutBit(value < 0);
}

}  // namespace

void WriteHuffmanBlock(BitWriter& out, const HuffmanCodes& codes, const CodedBlock& b, const HuffmanBlockPlan& plan,
                       const CoefficientModels& m) {
  const int t = b.planeType;
  // Stays 0 for skipped DCs and for those that start a run, since both are zero.
  int context = 0;
  switch (plan.dc) {
    case HuffmanBlockPlan::Dc::Skipped: break;
    case HuffmanBlockPlan::Dc::EndOfBlock: PutSymbol(out, codes.dc[t], 11); return;
    case HuffmanBlockPlan::Dc::ZeroStartsRun:
      PutSymbol(out, codes.dc[t], 0);
      PutSkipCount(out, plan.runCount);
      break;
    case HuffmanBlockPlan::Dc::Value:
      PutValue(out, codes.dc[t], b.values[0]);
      context = ContextOf(b.values[0]);
      break;
  }
  if (plan.ac == HuffmanBlockPlan::Ac::Skipped || plan.ac == HuffmanBlockPlan::Ac::None) return;
  if (plan.ac == HuffmanBlockPlan::Ac::EndStartsRun) {
    // Symbol 11 ends the block. Its code still depends on the DC through context, so a block with
    // a large DC and no AC values uses context 2.
    PutSymbol(out, codes.ac[context][t][tables::kHuffmanBandTable[1]], 11);
    PutSkipCount(out, plan.acRunCount);
    return;
  }
  const int last = LastNonzeroScanIndex(b, m);
  int k = 1;
  while (k < 64) {
    const HuffmanCode& code = codes.ac[context][t][tables::kHuffmanBandTable[k]];
    if (k > last) {
      PutSymbol(out, code, 11);
      return;
    }
    const int value = b.values[m.scan[k]];
    if (value == 0) {
      int run = 0;
      while (b.values[m.scan[k + run]] == 0) ++run;
      PutSymbol(out, code, 0);
      const int extra = run - 1;  // zeros after the one at k
      // Runs of 1 to 8 map to symbols 0 to 7; symbol 8 announces six more bits. A run of 12 gives
      // extra = 11, so symbol 8 and then 3.
      if (extra < 8) {
        PutSymbol(out, codes.run[k < 6 ? 0 : 1], extra);
      } else {
        PutSymbol(out, codes.run[k < 6 ? 0 : 1], 8);
        out.Put(static_cast<uint32_t>(extra - 8), 6);
      }
      context = 0;
      k += run;
      continue;
    }
    PutValue(out, code, value);
    context = ContextOf(value);
    ++k;
  }
}

}  // namespace vp6writer
