// Checks of the H.263 block routines: every entry a CPU level replaces against the reference
// routine, on random (fixed seed) and extreme inputs, with guard bytes around every output.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "checker.h"
#include "common/cpu.h"
#include "h263/block/dsp.h"

namespace dspcheck {
namespace {

using h263::DspTable;

// The reference table and one table for each different table the CPU levels of this machine give.
struct H263Levels {
  // Filled with no CPU flags at all, which makes it the yardstick for the other tables.
  DspTable ref{};
  std::vector<std::pair<std::string, DspTable>> levels;
  H263Levels() {
    h263::FillDspTable(ref, 0);
    for (const common::CpuLevel& level : common::AvailableCpuLevels()) {
      DspTable t{};
      // A level's mask is cut down to what this machine has, so no table is built for instructions
      // it cannot run. Two levels may then end up with the same table.
      h263::FillDspTable(t, common::DetectedCpuFlags() & level.mask);
      // A table equal to the reference or to one already kept would only repeat the same
      // comparisons, so it is dropped. The first level that yields a table gives it its name.
      bool seen = std::memcmp(&t, &ref, sizeof t) == 0;
      for (const auto& known : levels) seen = seen || std::memcmp(&t, &known.second, sizeof t) == 0;
      if (!seen) levels.emplace_back(std::string(level.name), t);
    }
  }
};

// Built on the first call and shared by the tests, which do not change it.
const H263Levels& Levels() {
  static const H263Levels levels;
  return levels;
}

// A local static rather than a global: the registrations below run during static initialisation,
// and this way the set is constructed before the first of them inserts into it.
std::set<std::string>& Checked() {
  static std::set<std::string> names;
  return names;
}
// The insertion is what counts. The result, true for a new name, merely gives the macro a value to
// initialise its constant with.
bool H263Checked(const char* name) { return Checked().insert(name).second; }
// Defines a constant whose initialiser records the entry's name before main starts, so the set is
// complete whatever order the tests run in. Nothing reads the constant, hence the attribute.
#define H263_DSP_CHECKED(entry) [[maybe_unused]] static const bool kH263Checked_##entry = H263Checked(#entry)

// A registration is a promise kept by hand: add one together with a test that compares the entry.
// The spelling must match the string that EveryReplacedEntryIsChecked looks up.
H263_DSP_CHECKED(transformPut);
H263_DSP_CHECKED(transformAdd);
H263_DSP_CHECKED(constantPut);
H263_DSP_CHECKED(constantAdd);
H263_DSP_CHECKED(predict16);
H263_DSP_CHECKED(predict8);
H263_DSP_CHECKED(copyRows);

// Coefficients as the block layer gives them (-2048..2047): sparse small, dense, extreme, or set only
// inside a random top-left rectangle (every combination of used rows and columns).
void RandomCoefficients(Rng& rng, std::int16_t* c) {
  const int kind = rng.Range(0, 5);
  if (kind == 5) {
    const int rows = rng.Range(1, 8);
    const int columns = rng.Range(1, 8);
    const bool extreme = rng.OneIn(3);
    for (int i = 0; i < 64; ++i) {
      // The block is stored row by row: i = 19 is row 2, column 3.
      const bool inside = (i >> 3) < rows && (i & 7) < columns;
      const int value = extreme ? (rng.OneIn(2) ? -2048 : 2047) : rng.Range(-300, 300);
      c[i] = static_cast<std::int16_t>(inside && !rng.OneIn(3) ? value : 0);
    }
    // The random zeros above could empty the last row or column and shrink the rectangle. Setting
    // its corner prevents that: 3 rows and 5 columns put it at index 8 * 2 + 4 = 20.
    c[8 * (rows - 1) + columns - 1] = static_cast<std::int16_t>(extreme ? 2047 : 1);  // the corner is in use
    return;
  }
  for (int i = 0; i < 64; ++i) {
    switch (kind) {
      case 0: c[i] = static_cast<std::int16_t>(rng.OneIn(6) ? rng.Range(-60, 60) : 0); break;
      case 1: c[i] = static_cast<std::int16_t>(rng.Range(-2048, 2047)); break;
      case 2: c[i] = static_cast<std::int16_t>(rng.OneIn(2) ? -2048 : 2047); break;
      // The first ten places in storage order: the whole top row and two of the second.
      case 3: c[i] = static_cast<std::int16_t>(i < 10 ? rng.Range(-2048, 2047) : 0); break;
      default: c[i] = static_cast<std::int16_t>(rng.OneIn(3) ? rng.Range(-400, 400) : 0); break;
    }
  }
  // Overwrites whatever was drawn above. The rectangle kind has already returned, so its zeros
  // outside the rectangle stay.
  if (rng.OneIn(8)) {  // the largest first-pass sums: signs that follow the basis
    for (int i = 0; i < 64; ++i) {
      const int u = i & 7;
      const int v = i >> 3;
      // Along the top row u = 0, 1, 2, 3, 4 gives 0, 3, 6, 9, 12, and bit 1 of these makes the
      // signs + - - + +.
      const bool positive = ((u * 3 + v * 5) & 2) == 0;
      c[i] = static_cast<std::int16_t>(positive ? 2047 : -2048);
    }
  }
}

TEST(DspCheckH263, EveryReplacedEntryIsChecked) {
  const DspTable& r = Levels().ref;
  for (const auto& level : Levels().levels) {
    const std::string& name = level.first;
    const DspTable& t = level.second;
    // Expects rather than asserts, so one run reports all the entries that lack a check.
    auto expectChecked = [&](bool differs, const char* entry) {
      if (differs) {
        EXPECT_TRUE(Checked().count(entry) != 0) << entry << " has a " << name << " version but no check";
      }
    };
    expectChecked(t.transformPut != r.transformPut, "transformPut");
    expectChecked(t.transformAdd != r.transformAdd, "transformAdd");
    expectChecked(t.constantPut != r.constantPut, "constantPut");
    expectChecked(t.constantAdd != r.constantAdd, "constantAdd");
    // The four half-pel modes are separate pointers but share one registered name per block size.
    for (int m = 0; m < 4; ++m) {
      expectChecked(t.predict16[m] != r.predict16[m], "predict16");
      expectChecked(t.predict8[m] != r.predict8[m], "predict8");
    }
    expectChecked(t.copyRows != r.copyRows, "copyRows");
  }
}

// The other tests call through the reference table without looking for null, so a gap here would
// crash them.
TEST(DspCheckH263, ReferenceTableIsComplete) {
  const DspTable& r = Levels().ref;
  EXPECT_NE(r.transformPut, nullptr);
  EXPECT_NE(r.transformAdd, nullptr);
  EXPECT_NE(r.constantPut, nullptr);
  EXPECT_NE(r.constantAdd, nullptr);
  for (int m = 0; m < 4; ++m) {
    EXPECT_NE(r.predict16[m], nullptr);
    EXPECT_NE(r.predict8[m], nullptr);
  }
  EXPECT_NE(r.copyRows, nullptr);
}

// The transform stores write 8 rows of 8 into a plane of stride 24 (guarded all around) and leave
// the coefficients zero.
TEST(DspCheckH263, TransformStores) {
  // Three block widths: the 16 bytes right of each row belong to the compared buffer, so a store
  // that runs past column 7 shows up.
  constexpr int kStride = 24;
  for (const auto& level : Levels().levels) {
    const std::string& name = level.first;
    const DspTable& fast = level.second;
    // Seeded anew for each level, so every level meets the same trials and a reported trial number
    // can be reproduced.
    Rng rng(263);
    Guarded<std::int16_t> coefficients(64), coefficientsRef(64), coefficientsFast(64), zero(64);
    for (int i = 0; i < 64; ++i) zero[i] = 0;
    Guarded<std::uint8_t> outRef(8 * kStride), outFast(8 * kStride);
    for (int trial = 0; trial < 30000; ++trial) {
      RandomCoefficients(rng, coefficients.data());
      // Each side needs its own copy, because a call clears the coefficients it is given.
      coefficientsRef.CopyFrom(coefficients);
      coefficientsFast.CopyFrom(coefficients);
      // The add reads these pixels; for the put they reveal places it failed to write or should
      // have left alone.
      for (int i = 0; i < 8 * kStride; ++i) outRef[i] = rng.Pixel();
      outFast.CopyFrom(outRef);
      // Even trials put and odd trials add, 15000 of each.
      const bool add = trial & 1;
      (add ? Levels().ref.transformAdd : Levels().ref.transformPut)(coefficientsRef.data(), outRef.data(), kStride);
      (add ? fast.transformAdd : fast.transformPut)(coefficientsFast.data(), outFast.data(), kStride);
      ASSERT_TRUE(Same(outRef, outFast)) << name << (add ? " transformAdd" : " transformPut") << " trial " << trial;
      ASSERT_TRUE(Same(zero, coefficientsRef)) << "reference coefficients not cleared, trial " << trial;
      ASSERT_TRUE(Same(zero, coefficientsFast)) << name << " coefficients not cleared, trial " << trial;
    }
    // A dense block, set again before each call (the call clears it).
    for (int i = 0; i < 64; ++i) coefficients[i] = static_cast<std::int16_t>(i % 5 == 0 ? 40 - i : 0);
    Time(
        "h263 transformAdd " + name,
        [&] {
          // Both timed sides include this copy, so it weighs equally on them.
          coefficientsRef.CopyFrom(coefficients);
          Levels().ref.transformAdd(coefficientsRef.data(), outRef.data(), kStride);
        },
        [&] {
          coefficientsFast.CopyFrom(coefficients);
          fast.transformAdd(coefficientsFast.data(), outFast.data(), kStride);
        });
  }
}

TEST(DspCheckH263, ConstantStores) {
  constexpr int kStride = 16;
  for (const auto& level : Levels().levels) {
    const std::string& name = level.first;
    const DspTable& fast = level.second;
    Rng rng(2630);
    Guarded<std::uint8_t> outRef(8 * kStride), outFast(8 * kStride);
    for (int trial = 0; trial < 5000; ++trial) {
      // One value in ten is forced to an end of the range, which a uniform draw over 513 values
      // would seldom hit.
      const std::int32_t value = rng.OneIn(10) ? (rng.OneIn(2) ? -256 : 256) : rng.Range(-256, 256);
      for (int i = 0; i < 8 * kStride; ++i) outRef[i] = rng.Pixel();
      outFast.CopyFrom(outRef);
      const bool add = trial & 1;
      (add ? Levels().ref.constantAdd : Levels().ref.constantPut)(value, outRef.data(), kStride);
      (add ? fast.constantAdd : fast.constantPut)(value, outFast.data(), kStride);
      ASSERT_TRUE(Same(outRef, outFast)) << name << " value " << value;
    }
  }
}

// Every half-pel case of both block sizes, at every alignment of source and destination.
TEST(DspCheckH263, PredictionEveryHalfPelCase) {
  constexpr int kStride = 48;
  for (const auto& level : Levels().levels) {
    const std::string& name = level.first;
    const DspTable& fast = level.second;
    Rng rng(26300);
    // A 16x16 block interpolated both ways reads 17 rows of 17 pixels. From offset 15 that ends at
    // column 31, within both the 48 columns and the 20 rows.
    Guarded<std::uint8_t> source(20 * kStride);
    Guarded<std::uint8_t> outRef(17 * kStride), outFast(17 * kStride);
    for (int trial = 0; trial < 4000; ++trial) {
      const int extreme = rng.Range(0, 9);  // now and then a source of only 255 or only 0
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = extreme == 0 ? 255 : extreme == 1 ? 0 : rng.Pixel();
      // The low two bits choose the mode and the next one the size, so eight trials in a row cover
      // every pairing: trial 6 is mode 2 at 16x16.
      const int mode = trial & 3;
      const bool big = (trial >> 2) & 1;
      // Source and destination offsets are drawn separately, so they are mostly misaligned against
      // each other too.
      const int sx = rng.Range(0, 15);
      const int dx = rng.Range(0, 15);
      for (std::size_t i = 0; i < outRef.size(); ++i) outRef[i] = rng.Byte();
      outFast.CopyFrom(outRef);
      const std::uint8_t* s = source.data() + sx;
      if (big) {
        Levels().ref.predict16[mode](outRef.data() + dx, kStride, s, kStride);
        fast.predict16[mode](outFast.data() + dx, kStride, s, kStride);
      } else {
        Levels().ref.predict8[mode](outRef.data() + dx, kStride, s, kStride);
        fast.predict8[mode](outFast.data() + dx, kStride, s, kStride);
      }
      ASSERT_TRUE(Same(outRef, outFast)) << name << (big ? " predict16[" : " predict8[") << mode << "]";
    }
    for (int mode = 0; mode < 4; ++mode) {
      Time(
          "h263 predict16[" + std::to_string(mode) + "] " + name,
          [&] { Levels().ref.predict16[mode](outRef.data(), kStride, source.data(), kStride); },
          [&] { fast.predict16[mode](outFast.data(), kStride, source.data(), kStride); });
      Time(
          "h263 predict8[" + std::to_string(mode) + "] " + name,
          [&] { Levels().ref.predict8[mode](outRef.data(), kStride, source.data(), kStride); },
          [&] { fast.predict8[mode](outFast.data(), kStride, source.data(), kStride); });
    }
  }
}

// Runs of skipped macroblocks: every width the decoder uses (luma 16 per macroblock, chroma 8, from
// two macroblocks up to a wide picture), and other multiples of 8, at every alignment.
TEST(DspCheckH263, CopyRows) {
  for (const auto& level : Levels().levels) {
    const std::string& name = level.first;
    const DspTable& fast = level.second;
    Rng rng(26301);
    for (int trial = 0; trial < 3000; ++trial) {
      const int width = 8 * rng.Range(2, 90);
      const int rows = rng.Range(1, 16);
      const int offset = rng.Range(0, 31);
      // At least offset + width, so no row runs into the next. When the random extra is 0, the
      // last row ends exactly at the end of the buffer, next to its guard.
      const std::ptrdiff_t stride = width + offset + rng.Range(0, 40);
      const std::size_t bytes = static_cast<std::size_t>(stride) * rows;
      Guarded<std::uint8_t> source(bytes), outRef(bytes), outFast(bytes);
      for (std::size_t i = 0; i < bytes; ++i) {
        source[i] = rng.Byte();
        outRef[i] = rng.Byte();
      }
      outFast.CopyFrom(outRef);
      Levels().ref.copyRows(outRef.data() + offset, source.data() + offset, stride, width, rows);
      fast.copyRows(outFast.data() + offset, source.data() + offset, stride, width, rows);
      ASSERT_TRUE(Same(outRef, outFast)) << name << " copyRows width " << width << " rows " << rows;
    }
    // Five macroblocks are 5 * 16 = 80 luma bytes, copied over 16 rows of a plane 704 bytes wide.
    Guarded<std::uint8_t> source(16 * 704), outRef(16 * 704), outFast(16 * 704);
    Time(
        "h263 copyRows 5 macroblocks " + name,
        [&] { Levels().ref.copyRows(outRef.data(), source.data(), 704, 80, 16); },
        [&] { fast.copyRows(outFast.data(), source.data(), 704, 80, 16); });
  }
}

}  // namespace
}  // namespace dspcheck
