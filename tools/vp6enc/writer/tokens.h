// Coefficient tokens of one frame, boolean-coded or Huffman-coded, written the
// way the decoder's token readers consume them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vp6enc/writer/bit_writer.h"
#include "vp6enc/writer/bool_encoder.h"
#include "vp6enc/writer/huffman_code.h"
#include "vp6enc/writer/models.h"

namespace vp6writer {

// One block's quantised values as the token reader sees them: zigzag order,
// position 0 holding the DC as coded (after DC prediction was taken off).
struct CodedBlock {
  int16_t values[64] = {};
  int planeType = 0;
};

// The DC-nonzero flags of the decoder's DC context entries, kept per frame.
class DcFlagContext {
 public:
  void StartFrame(int mbCols);
  void StartRow();
  // Flags seen by block b (0..5) of macroblock column mbx.
  uint8_t& Above(int mbx, int b);
  uint8_t& Left(int b);

 private:
  std::vector<uint8_t> lumaAbove_, uAbove_, vAbove_;
  uint8_t left_[4] = {};
};

// Receives the decisions of the boolean token path.
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void Bool(int bit, const uint8_t* prob) = 0;
  virtual void Bit(int bit) = 0;
};

class EncoderSink final : public TokenSink {
 public:
  explicit EncoderSink(BoolEncoder& e) : encoder_(e) {}
  void Bool(int bit, const uint8_t* prob) override { encoder_.EncodeBool(bit, *prob); }
  void Bit(int bit) override { encoder_.EncodeBit(bit); }

 private:
  BoolEncoder& encoder_;
};

// Counts the decisions taken on each probability byte of a model record.
class CountingSink final : public TokenSink {
 public:
  // Counts decisions whose probability lies in [base, base + size).
  CountingSink(const void* base, size_t size) : base_(static_cast<const uint8_t*>(base)), counts_(size) {}
  void Bool(int bit, const uint8_t* prob) override {
    if (prob >= base_ && prob < base_ + counts_.size()) ++counts_[static_cast<size_t>(prob - base_)][bit];
  }
  void Bit(int) override {}
  const uint32_t* CountsOf(const uint8_t* prob) const { return counts_[static_cast<size_t>(prob - base_)].data(); }

 private:
  const uint8_t* base_;
  std::vector<std::array<uint32_t, 2>> counts_;
};

// Writes one block on the boolean path; returns the last scan index the reader reaches.
int WriteBoolBlock(TokenSink& sink, const CoefficientModels& m, const CodedBlock& block, uint8_t& aboveFlag,
                   uint8_t& leftFlag);

// Highest zigzag position holding a nonzero value (-1 when none), DC included.
int HighestNonzero(const CodedBlock& block);
// Last nonzero scan index (0 when only the DC or nothing is nonzero).
int LastNonzeroScanIndex(const CodedBlock& block, const CoefficientModels& m);

// How the Huffman path codes each block; planned over the whole frame because
// the zero-DC and no-AC run counts look ahead across blocks.
struct HuffmanBlockPlan {
  enum class Dc { Skipped, EndOfBlock, ZeroStartsRun, Value } dc = Dc::Value;
  enum class Ac { Skipped, EndStartsRun, Tokens, None } ac = Ac::Tokens;
  int runCount = 0;  // skip count sent with ZeroStartsRun / EndStartsRun
  int acRunCount = 0;
  int lastIndex = 0;  // the last scan index the reader reaches
};

// blocks: every block of the frame in decoding order. useDcEnd chooses whether
// isolated empty blocks end at the DC symbol.
std::vector<HuffmanBlockPlan> PlanHuffmanFrame(const std::vector<CodedBlock>& blocks, const CoefficientModels& m,
                                               bool useDcEnd);

// The 40 codes of a Huffman-coded frame, built from the models.
struct HuffmanCodes {
  HuffmanCode dc[2];
  HuffmanCode ac[3][2][4];  // [context][plane type][band 0..3]
  HuffmanCode run[2];
  void Build(const CoefficientModels& m);
};

void WriteHuffmanBlock(BitWriter& out, const HuffmanCodes& codes, const CodedBlock& block, const HuffmanBlockPlan& plan,
                       const CoefficientModels& m);

// The transform selector the decoder uses for a block whose reader stopped at lastIndex.
inline int SelectorFor(const CoefficientModels& m, int lastIndex) {
  return m.endPosition[lastIndex > 63 ? 63 : lastIndex];
}

}  // namespace vp6writer
