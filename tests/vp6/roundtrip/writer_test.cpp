// The test-stream writer checked against the bitstream rules themselves: a
// small reader written here from the decoding rules must get back every
// decision, code word and picture the writer put in.
#include <gtest/gtest.h>

#include <random>

#include "vp6enc/writer/bit_writer.h"
#include "vp6enc/writer/bool_encoder.h"
#include "vp6enc/writer/encoder.h"
#include "vp6enc/writer/huffman_code.h"
#include "vp6enc/writer/picture.h"
#include "vp6enc/writer/recon.h"
#include "vp6enc/writer/tables.h"
#include "vp6enc/writer/transform.h"

using namespace vp6writer;

namespace {

// The boolean decoder exactly as the format describes it.
struct ReferenceBoolDecoder {
  const uint8_t* data;
  size_t size;
  // The top byte of value is what gets compared with the split; the lower bytes are read ahead.
  // Four bytes are loaded at the start, hence position 4, and shiftCount counts down to the next
  // one.
  uint32_t range = 255, value = 0, shiftCount = 8, position = 4;

  ReferenceBoolDecoder(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {
    for (size_t i = 0; i < 4; ++i) value |= (i < size ? uint32_t{data[i]} : 0u) << (24 - 8 * i);
  }
  // Must follow each one-bit shift of value: after eight of them the low byte is empty and the
  // next byte can be ORed in. Past the end of the data zeros come in instead.
  void Step() {
    if (--shiftCount == 0) {
      shiftCount = 8;
      if (position < size) value |= data[position++];
    }
  }
  int DecodeBool(int p) {
    // For p from 0 to 255 the split lies between 1 and range - 1, so neither outcome empties the
    // range. Range 255 with p = 128 gives 1 + (254 * 128 >> 8) = 128.
    const uint32_t split = 1 + (((range - 1) * static_cast<uint32_t>(p)) >> 8);
    int bit;
    if (value >= split << 24) {
      bit = 1;
      value -= split << 24;
      range -= split;
    } else {
      bit = 0;
      range = split;
    }
    while (range < 128) {
      range <<= 1;
      value <<= 1;
      Step();
    }
    return bit;
  }
  int DecodeBit() {
    // The half is rounded up: from range 255 a zero leaves 128, doubled to 256, and a one leaves
    // 127, doubled to 254. From 128 to 256 the doubled range is at least 128 again, so one shift
    // does the work of the loop in DecodeBool.
    const uint32_t half = (range + 1) >> 1;
    int bit;
    if (value >= half << 24) {
      bit = 1;
      range = (range - half) * 2;
      value = (value - (half << 24)) * 2;
    } else {
      bit = 0;
      range = half * 2;
      value *= 2;
    }
    Step();
    return bit;
  }
};

struct Decision {
  int kind;  // 0 = bool with prob, 1 = bit
  int prob;
  int bit;
};

}  // namespace

TEST(BoolEncoder, EveryDecisionComesBackThroughTheDescribedDecoder) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Decision> decisions;
    const int n = 1 + static_cast<int>(rng() % 2000);
    for (int i = 0; i < n; ++i) {
      Decision d;
      d.kind = rng() % 3 == 0;
      // Every fourth trial uses just the probabilities 1 and 255; the others draw from 0 to 255,
      // both ends included.
      d.prob = trial % 4 == 0 ? static_cast<int>(rng() % 2) * 254 + 1 : static_cast<int>(rng() % 256);
      // Skewed bits make long runs of carries and 0xff bytes likely.
      d.bit = d.kind ? static_cast<int>(rng() % 2) : (static_cast<int>(rng() % 256) >= d.prob);
      decisions.push_back(d);
    }
    BoolEncoder e;
    for (const Decision& d : decisions) {
      if (d.kind)
        e.EncodeBit(d.bit);
      else
        e.EncodeBool(d.bit, d.prob);
    }
    const std::vector<uint8_t> bytes = e.Finish();
    ReferenceBoolDecoder dec(bytes);
    for (size_t i = 0; i < decisions.size(); ++i) {
      const Decision& d = decisions[i];
      const int got = d.kind ? dec.DecodeBit() : dec.DecodeBool(d.prob);
      // One wrong decision puts range and value out of step for all that follow, so the test stops
      // at the first.
      ASSERT_EQ(got, d.bit) << "trial " << trial << " decision " << i;
    }
  }
}

TEST(BoolEncoder, DecodeBitAfterRange255LeavesRange256AndStaysInStep) {
  // A run of zero bits at one half from range 255: the decoder's range becomes
  // 256 and stays there; the encoder must follow it.
  BoolEncoder e;
  for (int i = 0; i < 40; ++i) e.EncodeBit(0);
  EXPECT_EQ(e.range(), 256u);
  // This decision tells range 256 from 255: p = 200 splits 256 at 1 + (255 * 200 >> 8) = 200, but
  // 255 at 199.
  e.EncodeBool(1, 200);
  e.EncodeLiteral(0x5a, 8);
  const std::vector<uint8_t> bytes = e.Finish();
  ReferenceBoolDecoder dec(bytes);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(dec.DecodeBit(), 0);
  EXPECT_EQ(dec.range, 256u);
  EXPECT_EQ(dec.DecodeBool(200), 1);
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 1) | static_cast<uint32_t>(dec.DecodeBit());
  EXPECT_EQ(v, 0x5au);
}

TEST(BoolEncoder, FollowingBytesDoNotDisturbTheDecisions) {
  // The first partition's decoder runs on into the coefficient partition.
  BoolEncoder e;
  for (int i = 0; i < 100; ++i) e.EncodeBool(i % 3 == 0, 30 + i);
  std::vector<uint8_t> bytes = e.Finish();
  // The decoder reads ahead, so these bytes enter the low part of value while the last decisions
  // are still being taken. Finish must have written enough that their content does not matter.
  for (int i = 0; i < 16; ++i) bytes.push_back(0xff);
  ReferenceBoolDecoder dec(bytes);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(dec.DecodeBool(30 + i), i % 3 == 0) << i;
}

// Pairing gives six nodes of 20, then three of 40. Two of those join as 80 and the third goes
// straight under the root, so its four leaves are at depth 3 and the other eight at depth 4.
TEST(HuffmanCode, TwelveEqualWeightsGiveFourThreeBitAndEightFourBitCodes) {
  uint32_t w[12];
  for (uint32_t& x : w) x = 10;
  const HuffmanCode code = BuildHuffmanCode(w, 12);
  int three = 0, four = 0;
  for (int i = 0; i < 12; ++i) {
    three += code.length[static_cast<size_t>(i)] == 3;
    four += code.length[static_cast<size_t>(i)] == 4;
  }
  EXPECT_EQ(three, 4);
  EXPECT_EQ(four, 8);
}

TEST(HuffmanCode, EveryCodeWordWalksTheTreeToItsSymbol) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 100; ++trial) {
    const int n = trial % 2 ? 12 : 9;
    uint32_t w[12];
    // A weight of zero is a valid input: the symbol must still get a code word, as the length
    // check below demands.
    for (int i = 0; i < n; ++i) w[i] = rng() % 4 == 0 ? 0 : rng() % 300;
    const HuffmanCode code = BuildHuffmanCode(w, n);
    for (int s = 0; s < n; ++s) {
      int node = 0;
      const int len = code.length[static_cast<size_t>(s)];
      ASSERT_GT(len, 0);
      for (int i = len - 1; i >= 0; --i) {
        // A node is a pair of entries, chosen between by the next bit from the top of the code
        // word. An odd entry is a leaf with its symbol in entry >> 1; an even one is the index of
        // the next pair.
        const uint16_t entry = code.tree[static_cast<size_t>(node + ((code.bits[static_cast<size_t>(s)] >> i) & 1))];
        if (i == 0) {
          ASSERT_EQ(entry & 1, 1) << "code word ends inside the tree";
          EXPECT_EQ(entry >> 1, s);
        } else {
          ASSERT_EQ(entry & 1, 0) << "code word passes a leaf";
          node = entry;
        }
      }
    }
  }
}

TEST(HuffmanCode, TokenWeightsFollowTheProbabilityProducts) {
  uint8_t p[11];
  for (uint8_t& x : p) x = 128;
  // The complement is 255 - p, here 127, and the products are truncated: 127 * 128 >> 8 = 63. With
  // 256 - p all three weights would be 64.
  const auto w = TokenLeafWeights(p);
  EXPECT_EQ(w[11], 64u);  // p0 * p1 >> 8
  EXPECT_EQ(w[0], 63u);   // q1 * p0 >> 8 with q1 = 127
  EXPECT_EQ(w[1], 63u);   // p2 * q0
}

TEST(BitWriter, WritesMostSignificantBitFirstAndPadsWithZeros) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(0x2a, 6);
  w.Put(1, 1);
  w.Put(0x5, 3);
  // The bits 1, 101010 and 1 join to 11010101 = 0xd5; 101 and five zero bits make 0xa0.
  EXPECT_EQ(w.Finish(), (std::vector<uint8_t>{0xd5, 0xa0}));
}

TEST(Transform, ForwardThenFullInverseGivesTheResidualBack) {
  std::mt19937 rng(11);
  int16_t factors[64];
  factors[0] = tables::kDcQuant[63] * 4;
  for (int z = 1; z < 64; ++z) factors[z] = tables::kAcQuant[63] * 4;
  for (int trial = 0; trial < 50; ++trial) {
    int16_t residual[64], coefficients[64], back[64];
    for (int16_t& r : residual) r = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    ForwardTransformQuantise(residual, factors[0], factors[1], coefficients);
    InverseTransform(TransformVariant::Full, coefficients, factors, back);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], residual[i], 3) << i;
  }
}

TEST(Transform, DcOnlyDiffersFromTheFullTransformWhereTheFormatSaysSo) {
  int16_t factors[64];
  for (int16_t& f : factors) f = 1;
  int16_t coefficients[64] = {-1007};
  int16_t full[64], dcOnly[64];
  InverseTransform(TransformVariant::Full, coefficients, factors, full);
  InverseTransform(TransformVariant::DcOnly, coefficients, factors, dcOnly);
  EXPECT_EQ(full[0], -32);
  EXPECT_EQ(dcOnly[0], -31);
}

TEST(Transform, PartialVariantsMatchTheFullTransformOnTheirPositions) {
  std::mt19937 rng(5);
  int16_t factors[64];
  factors[0] = 188;
  for (int z = 1; z < 64; ++z) factors[z] = 376;
  for (int trial = 0; trial < 100; ++trial) {
    for (auto [variant, count] : {std::pair{TransformVariant::Three, 3}, std::pair{TransformVariant::Ten, 10}}) {
      // Zeros from count onwards are the condition for using a partial variant, so c starts empty
      // for each one.
      int16_t c[64] = {};
      for (int z = 0; z < count; ++z) c[z] = static_cast<int16_t>(static_cast<int>(rng() % 21) - 10);
      int16_t a[64], b[64];
      InverseTransform(variant, c, factors, a);
      InverseTransform(TransformVariant::Full, c, factors, b);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], b[i]);
    }
  }
}

TEST(LoopFilter, EdgeFilterFollowsTheLimitRule) {
  // L = 8: v = 5 gives 5; v = 12 gives 2L - 12 = 4; v = -20 gives 0.
  for (auto [q0, expectF] : {std::pair{118, 5}, std::pair{146, 4}, std::pair{18, 0}}) {
    // With p1 = p0 and q1 = q0 the formula shrinks to v = (2 (q0 - 100) + 4) >> 3: q0 = 118 gives
    // 5, 146 gives 12, and 18 gives -20, which is beyond 2L = 16 and so filtered by 0.
    uint8_t line[4 * 12];
    for (int i = 0; i < 12; ++i) {
      line[i * 4 + 0] = 100;  // p1
      line[i * 4 + 1] = 100;  // p0
      line[i * 4 + 2] = static_cast<uint8_t>(q0);
      line[i * 4 + 3] = static_cast<uint8_t>(q0);  // q1
    }
    // v = (3 (q0 - p0) + p1 - q1 + 4) >> 3
    LoopFilterEdge(line + 2, 1, 4, 8);
    EXPECT_EQ(line[1], 100 + expectF) << q0;
    EXPECT_EQ(line[2], q0 - expectF) << q0;
  }
}

TEST(Encoder, ReconstructionFollowsTheQuantiser) {
  const Picture source = MakePattern(Pattern::Mixed, 176, 144);
  double previous = 0;
  for (int q : {0, 20, 40, 55, 63}) {
    // A new encoder for each quantiser keeps the runs independent; a higher index must give a
    // closer picture, strictly so at each step.
    Encoder encoder(EncoderConfig{});
    FrameControl control;
    control.keyFrame = true;
    control.quantiser = q;
    const Payload p = encoder.Encode(source, control);
    const double psnr = Psnr(encoder.Reconstruction(), source);
    EXPECT_GT(psnr, previous) << "quantiser " << q;
    EXPECT_GT(p.size(), 8u);
    previous = psnr;
  }
  EXPECT_GT(previous, 40.0);
}

TEST(Picture, PaddingRepeatsTheLastColumnAndRow) {
  Picture p(18, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 18; ++x) p.Y(x, y) = static_cast<uint8_t>(x + 10 * y);
  // Both sides go up to the next multiple of 16, here 32. The sample values differ from column to
  // column and row to row, so a copy from the wrong neighbour shows.
  const Picture q = PadToMacroblocks(p);
  EXPECT_EQ(q.width, 32);
  EXPECT_EQ(q.height, 32);
  EXPECT_EQ(q.Y(31, 5), p.Y(17, 5));
  EXPECT_EQ(q.Y(3, 31), p.Y(3, 16));
  EXPECT_EQ(q.u.size(), 16u * 16u);
}
