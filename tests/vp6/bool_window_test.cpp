// The window form of the boolean decoder against the plain form: the same
// bits and, stored back at any point, the same BoolDecoder fields, including
// partitions that end mid-stream and reads past their end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vp6/bool_decoder.h"

namespace {

using namespace vp6;

void ExpectSameState(const BoolDecoder& a, const BoolDecoder& b, int step) {
  EXPECT_EQ(a.range, b.range) << "step " << step;
  EXPECT_EQ(a.value, b.value) << "step " << step;
  EXPECT_EQ(a.shiftCount, b.shiftCount) << "step " << step;
  EXPECT_EQ(a.position, b.position) << "step " << step;
}

TEST(BoolWindow, DecodesLikeThePlainFormAndStoresTheSameFields) {
  std::mt19937 random(23);
  for (std::size_t length : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 17u, 64u, 300u}) {
    // Exactly `length` bytes on the heap: a read past them trips the sanitizer.
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    BoolDecoder plain;
    InitBoolDecoder(plain, bytes.data(), bytes.data() + length);
    BoolDecoder stored = plain;
    for (int step = 0; step < 3000; ++step) {
      // Runs of 1 to 40 decisions in the window form, then back to the plain form.
      BoolWindow w = LoadBoolWindow(stored);
      const int run = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < run; ++i, ++step) {
        const bool viaBit = random() % 4 == 0;
        const bool branchless = random() % 3 == 0;
        const std::uint32_t p = random() % 256;
        const int expected = viaBit ? DecodeBit(plain) : DecodeBool(plain, p);
        const int got = viaBit ? (branchless ? DecodeBitBranchless(w) : DecodeBit(w))
                               : (branchless ? DecodeBoolBranchless(w, p) : DecodeBool(w, p));
        ASSERT_EQ(got, expected) << "length " << length << " step " << step;
        ASSERT_EQ(w.rangeMinusOne + 1, plain.range) << "length " << length << " step " << step;
      }
      StoreBoolWindow(w, stored);
      ExpectSameState(stored, plain, step);
      if (HasFailure()) return;
    }
  }
}

TEST(BoolWindow, StoreRightAfterLoadChangesNothing) {
  const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E};
  BoolDecoder d;
  InitBoolDecoder(d, bytes.data(), bytes.data() + bytes.size());
  for (int i = 0; i < 5; ++i) DecodeBit(d);  // mid-byte: shiftCount 3
  BoolDecoder copy = d;
  StoreBoolWindow(LoadBoolWindow(d), copy);
  ExpectSameState(copy, d, 0);
  EXPECT_EQ(copy.shiftCount, 3u);
}

TEST(BoolWindow, ProbabilityOf256DecidesZeroAndChangesNothing) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> bytes(200);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  BoolDecoder plain;
  InitBoolDecoder(plain, bytes.data(), bytes.data() + bytes.size());
  BoolWindow w = LoadBoolWindow(plain);
  for (int step = 0; step < 1000; ++step) {
    // Every range the decoder can hold comes by, 256 after DecodeBit included.
    const bool viaBit = random() % 2 == 0;
    const std::uint32_t p = random() % 256;
    ASSERT_EQ(viaBit ? DecodeBit(w) : DecodeBool(w, p), viaBit ? DecodeBit(plain) : DecodeBool(plain, p));
    BoolDecoder before;
    StoreBoolWindow(w, before);
    ASSERT_EQ(DecodeBoolBranchless(w, 256), 0) << "step " << step;
    BoolDecoder after;
    StoreBoolWindow(w, after);
    ExpectSameState(after, before, step);
    ASSERT_EQ(after.range, plain.range);
  }
}

}  // namespace
