// Dequantisation, inverse-transform variants and the selector table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "test_dsp.h"
#include "vp6/block/dequant.h"
#include "vp6/block/inverse_transform.h"
#include "vp6/dsp_table.h"
#include "vp6/tables/quant_tables.h"

namespace vp6 {
namespace {

struct alignas(16) BlockArrays {
  int16_t coefficients[64];
  int16_t residual[64];
};

// Each call starts from a new record, so the factors are really built and can't be left over from
// another quantiser.
DequantFactors FactorsFor(int quantiser) {
  DequantRecord record;
  InitDequantRecord(record);
  RebuildDequantFactors(record, quantiser, 8);
  return record.lumaFactors;
}

// With every factor at 1 the coefficients are already the dequantised values, so a test can state
// them directly.
DequantFactors UnitFactors() {
  DequantFactors f;
  for (auto& v : f.factor) v = 1;
  return f;
}

// Runs the table's variant for a selector on a copy of coefficients.
BlockArrays RunSelector(int selector, const int16_t (&coefficients)[64], const DequantFactors& factors) {
  BlockArrays b;
  std::memcpy(b.coefficients, coefficients, sizeof b.coefficients);
  // The filler makes each untouched residual read as 0x5555, or 21845, so a position the transform
  // skips can't pass for a correct zero. The copy of the coefficients is returned too, to show
  // which ones were cleared.
  std::memset(b.residual, 0x55, sizeof b.residual);
  vp6test::Dsp().inverseTransform[selector](b.coefficients, &factors, b.residual);
  return b;
}

TEST(QuantTables, TellingEntries) {
  EXPECT_EQ(kAcQuantTable[0], 94);
  EXPECT_EQ(kAcQuantTable[63], 1);
  EXPECT_EQ(kDcQuantTable[0], 47);
  EXPECT_EQ(kDcQuantTable[63], 2);
  EXPECT_EQ(kZigzagTable[2], 8);
  EXPECT_EQ(kZigzagTable[63], 63);
}

TEST(Dequant, Quantiser0GivesDc188Ac376AndQuantiser63Gives8And4) {
  // The factors are the table entries times four: 47 gives 188 for DC and 94 gives 376 for the
  // rest.
  const DequantFactors q0 = FactorsFor(0);
  EXPECT_EQ(q0.factor[0], 188);
  for (int z = 1; z < 64; ++z) ASSERT_EQ(q0.factor[z], 376);
  const DequantFactors q63 = FactorsFor(63);
  EXPECT_EQ(q63.factor[0], 8);
  EXPECT_EQ(q63.factor[63], 4);
}

TEST(Dequant, RebuildsOnlyWhenTheQuantiserChanges) {
  DequantRecord record;
  InitDequantRecord(record);
  // The starting value of -1 matches no quantiser from 0 to 63, which makes the first rebuild
  // happen whatever the quantiser is.
  EXPECT_EQ(record.lastQuantiser, -1);
  RebuildDequantFactors(record, 10, 6);
  EXPECT_EQ(record.lastQuantiser, 10);
  EXPECT_EQ(record.chromaFactors.factor[0], kDcQuantTable[10] * 4);
  EXPECT_EQ(record.chromaFactors.factor[5], kAcQuantTable[10] * 4);
  for (int z = 0; z < 64; ++z) ASSERT_EQ(record.storagePermutation[z], z);
  // Same quantiser: nothing is rebuilt (a scribbled factor survives).
  record.lumaFactors.factor[3] = 1;
  // The stored quantiser alone shows here that the factors are current. Code that edits them by
  // hand keeps its edits until a different quantiser arrives, as the next call with 11
  // demonstrates.
  RebuildDequantFactors(record, 10, 6);
  EXPECT_EQ(record.lumaFactors.factor[3], 1);
  RebuildDequantFactors(record, 11, 6);
  EXPECT_EQ(record.lumaFactors.factor[3], kAcQuantTable[11] * 4);
  EXPECT_EQ(record.quantiser, 11);
}

TEST(InverseTransform, DcOnlyAtQuantiser0WithCoefficientOneGivesSix) {
  int16_t coefficients[64] = {};
  coefficients[0] = 1;
  const DequantFactors factors = FactorsFor(0);
  for (int selector : {0, 1}) {
    const BlockArrays b = RunSelector(selector, coefficients, factors);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.residual[i], 6) << i;  // (188 + 15) >> 5
    EXPECT_EQ(b.coefficients[0], 0);
  }
  coefficients[0] = -1;
  // The right shift rounds down, not toward zero, so -173 / 32 = -5.4 becomes -6.
  const BlockArrays negative = RunSelector(0, coefficients, factors);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(negative.residual[i], -6) << i;  // -173 >> 5
}

// Whoever picks the selector must make sure that the variant covers every nonzero coefficient. One
// outside its reach adds nothing to the residual and also stays behind in the array.
TEST(InverseTransform, DcOnlyLeavesOtherCoefficientsUntouched) {
  int16_t coefficients[64] = {};
  coefficients[0] = 3;
  coefficients[1] = 7;  // not read by the DC-only variant
  const BlockArrays b = RunSelector(1, coefficients, UnitFactors());
  EXPECT_EQ(b.coefficients[0], 0);
  EXPECT_EQ(b.coefficients[1], 7);
}

// The DC-only path rounds once, (-1007 + 15) >> 5 = -31 exactly, while the other variants end one
// lower. The selector is therefore part of the exact result: replacing the short path by the full
// transform would change pixels.
TEST(InverseTransform, DequantisedDcMinus1007GivesMinus31DcOnlyAndMinus32Full) {
  int16_t coefficients[64] = {};
  coefficients[0] = -1007;
  const DequantFactors unit = UnitFactors();
  for (int selector = 0; selector < kTransformSelectorCount; ++selector) {
    const BlockArrays b = RunSelector(selector, coefficients, unit);
    const int expected = selector <= 1 ? -31 : -32;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.residual[i], expected) << "selector " << selector << " at " << i;
  }
}

// Each partial variant, fed only coefficients it covers with values whose
// intermediates stay in 16 bits, must equal the full transform.
TEST(InverseTransform, PartialVariantsEqualFullTransformOnTheirCoefficients) {
  std::mt19937 rng(1234);
  struct Case {
    int selector;
    int count;
  };
  // The count is the number of leading scan positions that the variant reads, three for selectors
  // 2 and 3 and ten for 4 to 10.
  for (const Case c : {Case{2, 3}, Case{3, 3}, Case{4, 10}, Case{7, 10}, Case{10, 10}}) {
    for (int trial = 0; trial < 2000; ++trial) {
      const DequantFactors factors = FactorsFor(static_cast<int>(rng() % 64));
      int16_t coefficients[64] = {};
      for (int z = 0; z < c.count; ++z) {
        // |coefficient x factor| <= 1023: at most 4 x 1023 after the row
        // pass and 16 x 1023 after the column pass, inside 16 bits.
        const int limit = 1023 / factors.factor[z];
        // The draw is even over -limit to limit. A factor of 376 gives a limit of 2 and so five
        // possible values, a factor of 4 gives a limit of 255. The cast to int comes before the
        // subtraction, which would otherwise wrap in unsigned arithmetic.
        coefficients[z] = static_cast<int16_t>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
      }
      const BlockArrays partial = RunSelector(c.selector, coefficients, factors);
      const BlockArrays full = RunSelector(11, coefficients, factors);
      ASSERT_EQ(0, std::memcmp(partial.residual, full.residual, sizeof full.residual))
          << "selector " << c.selector << " trial " << trial;
      // No coefficient was set beyond the variant's reach, so the whole array must be zero and
      // ready for another block.
      for (int z = 0; z < 64; ++z) ASSERT_EQ(partial.coefficients[z], 0);
    }
  }
}

TEST(InverseTransform, PartialVariantsClearOnlyWhatTheyRead) {
  int16_t coefficients[64];
  // Every position gets a distinct nonzero value, so both a missing and an excessive clear are
  // visible.
  for (int z = 0; z < 64; ++z) coefficients[z] = static_cast<int16_t>(z + 1);
  for (const auto& [selector, count] : {std::pair{2, 3}, std::pair{4, 10}, std::pair{11, 64}}) {
    const BlockArrays b = RunSelector(selector, coefficients, UnitFactors());
    for (int z = 0; z < 64; ++z) ASSERT_EQ(b.coefficients[z], z < count ? 0 : z + 1) << selector << " " << z;
  }
}

// The full transform is a scaled orthonormal 8x8 inverse DCT (a quarter of
// it): a floating-point model must agree to within rounding.
TEST(InverseTransform, FullTransformFollowsTheFloatingPointInverseDct) {
  std::mt19937 rng(99);
  const DequantFactors unit = UnitFactors();
  for (int trial = 0; trial < 300; ++trial) {
    int16_t coefficients[64] = {};
    double raster[64] = {};
    const int nonzero = 1 + static_cast<int>(rng() % 12);
    // A position may be drawn twice, in which case the later value replaces the earlier one; the
    // model is filled from the finished array and so stays in step.
    for (int n = 0; n < nonzero; ++n) {
      const int z = static_cast<int>(rng() % 64);
      coefficients[z] = static_cast<int16_t>(static_cast<int>(rng() % 801) - 400);
    }
    // The coefficients are in scan order, but the model needs them by row and column: scan
    // position 2 belongs at raster index 8, the start of the second row.
    for (int z = 0; z < 64; ++z) raster[kZigzagTable[z]] = coefficients[z];
    const BlockArrays b = RunSelector(64, coefficients, unit);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            // These are the orthonormal weights, the square root of 1/8 for frequency 0 and 1/2
            // for the others. A DC of 320 alone sums to 320 / 8 = 40, and a quarter of that is 10,
            // the same as 320 >> 5.
            const double cu = u == 0 ? std::sqrt(0.125) : 0.5;
            const double cv = v == 0 ? std::sqrt(0.125) : 0.5;
            sum += cu * cv * raster[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 16);
          }
        }
        // The tolerance leaves room for the rounding of the integer arithmetic, which the model
        // doesn't imitate.
        ASSERT_NEAR(b.residual[y * 8 + x], sum / 4, 1.6) << "trial " << trial << " at " << y << "," << x;
      }
    }
  }
}

// Three coefficients at the 16-bit maximum push the intermediate sums past what 16 bits hold. The
// test asks for a large positive corner value rather than an exact one, since a wrapped sum could
// come out small or negative.
TEST(InverseTransform, FullTransformSaturatesInsteadOfWrapping) {
  int16_t coefficients[64] = {};
  coefficients[0] = 32767;
  coefficients[1] = 32767;
  coefficients[2] = 32767;
  const BlockArrays b = RunSelector(64, coefficients, UnitFactors());
  // Saturated sums keep the top-left value large and positive.
  EXPECT_GT(b.residual[0], 1000);
}

// Selector s gets a variant that reads at least the first s coefficients: 1 for 0 and 1, 3 for 2
// and 3, 10 for 4 to 10, and 64 from 11 on. The inequalities pin the borders between these ranges,
// where an off-by-one would drop coefficients.
TEST(DspTable, EverySelectorHasTheVariantOfItsRange) {
  const DspTable& t = vp6test::Dsp();
  for (int s = 0; s < kTransformSelectorCount; ++s) ASSERT_NE(t.inverseTransform[s], nullptr) << s;
  EXPECT_EQ(t.inverseTransform[0], t.inverseTransform[1]);
  EXPECT_EQ(t.inverseTransform[2], t.inverseTransform[3]);
  for (int s = 4; s <= 10; ++s) EXPECT_EQ(t.inverseTransform[s], t.inverseTransform[4]);
  for (int s = 11; s <= 64; ++s) EXPECT_EQ(t.inverseTransform[s], t.inverseTransform[11]);
  EXPECT_NE(t.inverseTransform[1], t.inverseTransform[2]);
  EXPECT_NE(t.inverseTransform[3], t.inverseTransform[4]);
  EXPECT_NE(t.inverseTransform[10], t.inverseTransform[11]);
}

}  // namespace
}  // namespace vp6
