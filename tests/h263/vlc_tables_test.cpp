// The code tables: prefix-free, complete where the stream's tables are, and telling entries in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h263/block/dsp.h"
#include "h263/tables/transform_tables.h"
#include "h263/tables/vlc_tables.h"

namespace {

using namespace h263;

// The tables are tested as plain data, without decoding a stream. The code lists are compared code
// against code and at chosen entries, then serve as the reference for the lookup tables built for
// fast decoding. The last test holds the shortcut for blocks with only a DC coefficient against
// the full reference transform. Code is the common form to which the differing list entries are
// reduced for the prefix check.
struct Code {
  std::uint32_t bits;
  int length;
};

// No code is a prefix of another one.
template <typename List>
::testing::AssertionResult PrefixFree(const List& codes) {
  std::vector<Code> all;
  for (const auto& c : codes) all.push_back({c.code, c.length});
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      // Only a code that is no longer than the other can be its prefix. Equal lengths stay in,
      // with a shift of 0, so duplicates are caught too. For example, 1 (length 1) against 101
      // (length 3) compares 101 >> 2 = 1 and fails.
      if (i == j || all[i].length > all[j].length) continue;
      if ((all[j].bits >> (all[j].length - all[i].length)) == all[i].bits) {
        return ::testing::AssertionFailure() << "code " << i << " is a prefix of code " << j;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(H263Tables, EveryCodeListIsPrefixFree) {
  EXPECT_TRUE(PrefixFree(kMcbpcIntraCodes));
  EXPECT_TRUE(PrefixFree(kMcbpcInterCodes));
  EXPECT_TRUE(PrefixFree(kCbpyCodes));
  EXPECT_TRUE(PrefixFree(kMvdCodes));
  std::vector<TcoefCode> tcoef(kTcoefCodes.begin(), kTcoefCodes.end());
  // The escape code is not an entry of the list, yet it shares the same bit stream, so it must not
  // collide with the others either.
  tcoef.push_back({kTcoefEscapeCode, kTcoefEscapeLength, 0, 0, 0});
  EXPECT_TRUE(PrefixFree(tcoef));
}

TEST(H263Tables, TellingEntriesAreWhereTheStreamPutsThem) {
  EXPECT_EQ(kMcbpcIntraCodes[0].code, 0b1u);
  EXPECT_EQ(kMcbpcIntraCodes[8].type, MbType::kStuffing);
  EXPECT_EQ(kMcbpcIntraCodes[8].length, 9);
  EXPECT_EQ(kMcbpcInterCodes[11].code, 0b0000'0101u);  // INTER4V with both chroma blocks coded
  EXPECT_EQ(kMcbpcInterCodes[11].type, MbType::kInter4v);
  EXPECT_EQ(kMcbpcInterCodes[11].cbpc, 3);
  EXPECT_EQ(kCbpyCodes[15].code, 0b11u);  // all four luma blocks of an intra macroblock
  EXPECT_EQ(kCbpyCodes[0].length, 4);
  EXPECT_EQ(kMvdCodes[32].value, 0);  // the middle entry: no difference, the code "1"
  EXPECT_EQ(kMvdCodes[32].code, 1u);
  EXPECT_EQ(kMvdCodes[0].value, -32);
  EXPECT_EQ(kMvdCodes[64].value, 32);
  EXPECT_EQ(kMvdCodes[64].length, 13);
  EXPECT_EQ(kTcoefCodes[0].code, 0b10u);  // LAST 0, RUN 0, level 1
  EXPECT_EQ(kTcoefCodes[58].last, 1);     // the first LAST = 1 event
  EXPECT_EQ(kTcoefCodes[58].run, 0);
  EXPECT_EQ(kTcoefCodes[101].run, 40);
  EXPECT_EQ(kTcoefCodes[101].length, 12);
  EXPECT_EQ(kZigzag[2], 8);
  EXPECT_EQ(kZigzag[63], 63);
  EXPECT_EQ(kIdctBasis[1][1], 3406);
  EXPECT_EQ(kChromaSumRounding[14], 2);
}

// Each lookup gives back every code of its list, and only the unused regions are empty.
TEST(H263Tables, LookupsFindEveryCodeAndNothingElse) {
  int filled = 0;
  // The low four bits of an entry hold the code length, and length 0 marks an empty slot.
  for (const std::uint16_t e : kTcoefLookup) filled += (e & 15) != 0;
  // A code of length n fills 1 << (kTcoefLookupBits - n) slots, one for each value of the bits
  // behind it; the 2-bit code 10 thus takes a quarter of the table. Prefix-free codes never share
  // a slot, so the sum must equal the number of filled slots. The sum starts with the escape
  // code's share.
  int covered = 1 << (kTcoefLookupBits - kTcoefEscapeLength);
  for (const TcoefCode& c : kTcoefCodes) {
    covered += 1 << (kTcoefLookupBits - c.length);
    const std::uint16_t e = kTcoefLookup[c.code << (kTcoefLookupBits - c.length)];
    EXPECT_EQ(e & 15, c.length);
    EXPECT_EQ(e >> 4 & 15, c.level);
    EXPECT_EQ(e >> 8 & 63, c.run);
    EXPECT_EQ(e >> 14, c.last);
  }
  EXPECT_EQ(filled, covered);
  EXPECT_EQ(kTcoefLookup[0] & 15, 0);  // 0000 0000 0... is not a code
  EXPECT_EQ(kMcbpcIntraLookup[0] & 15, 0);
  EXPECT_EQ(kMcbpcInterLookup[0] & 15, 0);
  EXPECT_EQ(kCbpyLookup[0] >> 4, 0);  // 0000 0
  EXPECT_EQ(kMvdLookup[0] & 15, 0);   // 0000 0000 000
  for (const MvdCode& c : kMvdCodes) {
    // The last bit of a nonzero difference is its sign, which the lookup leaves out of both index
    // and length. The entry for 32, a 13-bit code, is therefore found with 12 bits and holds the
    // magnitude 32. Zero has no sign bit and keeps its whole code.
    const int length = c.value == 0 ? c.length : c.length - 1;
    const std::uint32_t code = c.value == 0 ? c.code : c.code >> 1;
    const std::uint16_t e = kMvdLookup[code << (kMvdLookupBits - length)];
    EXPECT_EQ(e & 15, length) << int{c.value};
    EXPECT_EQ(e >> 4, c.value < 0 ? -c.value : c.value);
  }
}

TEST(H263Tables, DcOnlyTransformConstantFollowsBothPasses) {
  EXPECT_EQ(TransformConstant(8), 1);  // (2896 * 45 + 65536) >> 17
  EXPECT_EQ(TransformConstant(1024), 128);
  EXPECT_EQ(TransformConstant(2047), 256);
  EXPECT_EQ(TransformConstant(-2048), -256);
  // With only the DC coefficient set, all 64 samples must equal the constant. The small and
  // negative values test that both ways round alike.
  for (int dc : {-2048, -13, -1, 1, 7, 500, 2032}) {
    std::int16_t block[64] = {};
    block[0] = static_cast<std::int16_t>(dc);
    std::int32_t samples[64];
    InverseTransformRef(block, samples);
    for (const std::int32_t s : samples) ASSERT_EQ(s, TransformConstant(dc)) << dc;
  }
}

}  // namespace
