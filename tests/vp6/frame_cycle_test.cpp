// The inter-frame cycle: a vector beyond the limits abandons the rest of the
// frame while the decode call still succeeds.
#include <gtest/gtest.h>

#include <memory>

#include "test_decoder.h"
#include "vp6/models.h"
#include "vp6/tables/coefficient_tables.h"
#include "vp6/tables/vector_tables.h"

namespace {

using namespace vp6;

void NoModelUpdates(vp6test::BoolEncoder& e) {
  for (int context = 0; context < 3; ++context) {
    e.Bool(0, 174);
    e.Bool(0, 254);
  }
  for (int c = 0; c < 2; ++c) {
    e.Bool(0, kVectorUpdateProbs[c][0]);
    e.Bool(0, kVectorUpdateProbs[c][1]);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 2; i < 9; ++i) e.Bool(0, kVectorUpdateProbs[c][i]);
  for (int c = 0; c < 2; ++c)
    for (int i = 9; i < 17; ++i) e.Bool(0, kVectorUpdateProbs[c][i]);
}

void NoCoefficientUpdates(vp6test::BoolEncoder& e) {
  for (const auto& plane : kDcUpdateProbs)
    for (std::uint8_t p : plane) e.Bool(0, p);
  e.Bool(0, 128);
  for (const auto& group : kRunUpdateProbs)
    for (std::uint8_t p : group) e.Bool(0, p);
  for (const auto& c : kAcUpdateProbs)
    for (const auto& p : c)
      for (const auto& b : p)
        for (std::uint8_t n : b) e.Bool(0, n);
}

// x = -255 in the long form, y = 0 in the short form, with the default vector probabilities.
void MinusLongVector(vp6test::BoolEncoder& e) {
  const VectorProbDefaults& x = kVectorDefaults[0];
  e.Bool(1, x.isLongProb);
  for (int bit : {0, 1, 2, 7, 6, 5, 4}) e.Bool(1, x.longBits[bit]);
  e.Bool(1, x.longBits[3]);
  e.Bool(1, x.signProb);
  const VectorProbDefaults& y = kVectorDefaults[1];
  e.Bool(0, y.isLongProb);
  e.Bool(0, y.shortTree[0]);
  e.Bool(0, y.shortTree[1]);
  e.Bool(0, y.shortTree[2]);
}

TEST(FrameCycle, VectorBeyondTheLimitsAbandonsTheRestOfTheFrame) {
  vp6test::DecoderPtr d(CreateDecoder());
  SetFixedPostProcLevel(d.get(), 0);  // compares the decoded picture itself
  vp6test::KeyHeaderFields key;
  key.profile = 0;
  key.rows = 1;
  key.columns = 2;
  const std::vector<std::uint8_t> keyPayload = vp6test::KeyFramePayload(key);
  ASSERT_EQ(DecodePayload(d.get(), keyPayload.data(), static_cast<std::uint32_t>(keyPayload.size())),
            vp6::Vp6Result::Ok);

  // Mode probabilities as the decoder derives them from the key frame's defaults.
  auto models = std::make_unique<Vp6DecoderState>();
  ResetKeyFrameModels(*models);
  DeriveModeProbabilities(*models);

  vp6test::BoolEncoder e;
  vp6test::InterHeaderFields inter;
  std::vector<std::uint8_t> head = vp6test::InterFrameHeader(inter, 0, 8, e);
  NoModelUpdates(e);
  NoCoefficientUpdates(e);
  // Macroblock 1: no candidates (context 1), previous mode 0 -> mode 2, vector (-255, 0).
  const std::uint8_t* t = models->modeTreeProbs[1][0];
  e.Bool(0, models->modeRepeatProbs[1][0]);
  e.Bool(0, t[0]);
  e.Bool(0, t[1]);
  e.Bool(1, t[3]);
  MinusLongVector(e);
  // Macroblock 2: nearest (-255, 0) on the left (context 2); mode 2 repeated, delta -255 -> -510.
  e.Bool(1, models->modeRepeatProbs[2][2]);
  MinusLongVector(e);
  std::vector<std::uint8_t> payload = vp6test::Concatenate(std::move(head), e);
  const std::size_t partition = payload.size();
  payload.resize(payload.size() + 64, 0);  // coefficient partition: all zero bytes
  payload[1] = static_cast<std::uint8_t>(partition >> 8);
  payload[2] = static_cast<std::uint8_t>(partition);

  ASSERT_EQ(DecodePayload(d.get(), payload.data(), static_cast<std::uint32_t>(payload.size())), vp6::Vp6Result::Ok);
  const Vp6DecoderState& s = *DecoderState(d.get());
  EXPECT_EQ(s.modeMap[3 * s.borderedColumns + 3], InterDeltaPrevious);
  EXPECT_EQ(VectorMapOfKind(s, 1)[3 * s.borderedColumns + 3].x, -255);
  EXPECT_EQ(s.blocks[0].vectorX, -510);
  ASSERT_EQ(GetFrame(d.get(), nullptr, 32, 16), vp6::Vp6Result::Ok);
  // The second macroblock kept what its buffer held: nothing was ever decoded into it.
  const DecodedPlanes planes = LastOutputPlanes(d.get());
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) ASSERT_EQ(planes.luma[y * planes.lumaStride + x], 0) << x << "," << y;
}

}  // namespace
