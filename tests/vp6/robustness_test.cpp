// Truncated and garbage payloads: a clean result, never a read outside the payload.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "sample_files.h"
#include "stream_input.h"
#include "test_decoder.h"

namespace {

using namespace vp6;

// Decodes a copy of the bytes in a buffer of exactly their size, so that the
// sanitizer sees any read past the end.
vp6::Vp6Result DecodeExact(Vp6Decoder* d, const std::uint8_t* bytes, std::size_t length) {
  // The copy also keeps the caller's bytes out of the decoder's reach, and a length of 0 gives an
  // empty vector, which is passed as a null pointer below.
  std::vector<std::uint8_t> copy(bytes, bytes + length);
  const vp6::Vp6Result result =
      DecodePayload(d, copy.empty() ? nullptr : copy.data(), static_cast<std::uint32_t>(length));
  // An accepted payload must also yield a picture. Asking for the decoder's own current size runs
  // the output path over whatever the damaged data left in the frame buffers.
  if (result == vp6::Vp6Result::Ok) {
    EXPECT_EQ(GetFrame(d, nullptr, DecoderState(d)->width, DecoderState(d)->height), vp6::Vp6Result::Ok);
  }
  return result;
}

TEST(Robustness, GarbageAfterAValidKeyHeaderDecodesToSomethingBounded) {
  // A fixed seed makes a failure repeatable. The draws are consumed in order, so adding or moving
  // a call to random() changes the data of all later trials.
  std::mt19937 random(3);
  for (int profile : {0, 3}) {
    for (int trial = 0; trial < 40; ++trial) {
      vp6test::DecoderPtr d(CreateDecoder());
      vp6test::KeyHeaderFields f;
      f.profile = profile;
      f.rows = 1 + static_cast<int>(random() % 4);
      f.columns = 1 + static_cast<int>(random() % 4);
      // Only profile 0 writes this, as separated stays 0. It is drawn independently of the
      // payload's length, so it need not point to a sensible place.
      f.partitionOffset = static_cast<int>(random() % 300);
      f.useHuffman = static_cast<int>(random() % 2);
      std::vector<std::uint8_t> payload = vp6test::KeyFramePayload(f);
      const std::size_t extra = random() % 200;
      for (std::size_t i = 0; i < extra; ++i) payload.push_back(static_cast<std::uint8_t>(random()));
      // Garbage behind a well-formed header must still decode with Ok; a rejection is tolerated
      // only for the inter frames below.
      EXPECT_EQ(DecodeExact(d.get(), payload.data(), payload.size()), vp6::Vp6Result::Ok);
      // Inter frames of garbage after it.
      for (int inter = 0; inter < 4; ++inter) {
        std::vector<std::uint8_t> garbage(random() % 120);
        for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
        // Forces the inter frame marker that InterFrameHeader sets, while the other seven bits
        // stay random. A draw of 0 bytes skips this and tests the empty payload on a decoder that
        // already holds a frame.
        if (!garbage.empty()) garbage[0] |= 0x80;
        const vp6::Vp6Result result = DecodeExact(d.get(), garbage.data(), garbage.size());
        EXPECT_TRUE(result == vp6::Vp6Result::Ok || result == vp6::Vp6Result::PayloadRejected);
      }
    }
  }
}

TEST(Robustness, EveryPrefixOfAKeyFrameIsRejectedOrDecoded) {
  vp6test::KeyHeaderFields f;
  f.useHuffman = 0;
  std::vector<std::uint8_t> payload = vp6test::KeyFramePayload(f);
  // Runs from the empty payload up to and including the complete one. Each length gets a new
  // decoder, so no earlier frame can hide the effect of a cut.
  for (std::size_t length = 0; length <= payload.size(); ++length) {
    vp6test::DecoderPtr d(CreateDecoder());
    const vp6::Vp6Result result = DecodeExact(d.get(), payload.data(), length);
    EXPECT_TRUE(result == vp6::Vp6Result::Ok || result == vp6::Vp6Result::PayloadRejected) << length;
  }
}

TEST(Robustness, TruncatedAndCorruptedSamplePayloads) {
  const std::filesystem::path dir(FLVIMPORT_SAMPLES_DIR);
  const std::filesystem::path file = dir / "laugh-352x288-10fps-mp3.flv";
  if (!std::filesystem::exists(file)) SAMPLE_ABSENT() << "samples folder absent";
  vp6dec::StreamInput input;
  std::string error;
  ASSERT_TRUE(vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) << error;
  ASSERT_GT(input.payloads.size(), 10u);
  std::mt19937 random(5);
  // One decoder takes all the payloads, so intact ones are also decoded against reference frames
  // left by damaged ones.
  vp6test::DecoderPtr d(CreateDecoder());
  for (std::size_t i = 0; i < 24; ++i) {
    const vp6dec::PayloadSpan& span = input.payloads[i];
    std::vector<std::uint8_t> bytes(input.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset),
                                    input.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset + span.length));
    // Payloads go in threes: the first intact, the second cut, the third corrupted. The cut keeps
    // 0 to 99 percent, so 1000 bytes with a draw of 37 leave 370, and a draw of 0 leaves none.
    if (i % 3 == 1) bytes.resize(bytes.size() * (random() % 100) / 100);
    // At most 20 bytes change, because a position can be drawn twice and a random byte can be 0.
    // The emptiness check also keeps the modulo from dividing by zero.
    if (i % 3 == 2)
      for (int k = 0; k < 20 && !bytes.empty(); ++k)
        bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(random());
    const vp6::Vp6Result result = DecodeExact(d.get(), bytes.data(), bytes.size());
    EXPECT_TRUE(result == vp6::Vp6Result::Ok || result == vp6::Vp6Result::PayloadRejected);
  }
}

}  // namespace
