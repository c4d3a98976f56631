// Checks of the block routines: inverse transforms, stores, prediction.
#include <algorithm>
#include <functional>
#include <vector>

#include "checker.h"
#include "vp6/block/dequant.h"
#include "vp6/tables/quant_tables.h"

namespace dspcheck {
namespace {

using vp6::DequantFactors;

// The transforms form an array, so their names are made in a loop instead of by the macro. The
// initialiser runs before main, and the text must match the names that InverseTransforms asks
// about.
[[maybe_unused]] const bool kTransformsChecked = [] {
  for (int s = 0; s < vp6::kTransformSelectorCount; ++s) {
    RegisterChecked(("inverseTransform[" + std::to_string(s) + "]").c_str());
  }
  return true;
}();
// The names below are table entries that a test in this file compares. Keep the two in step when
// an entry is added or a test removed.
VP6_DSP_CHECKED(copyAdd);
VP6_DSP_CHECKED(predictionAdd);
VP6_DSP_CHECKED(intraStore);
VP6_DSP_CHECKED(predictionFilter);
VP6_DSP_CHECKED(copyBlock8Prediction);
VP6_DSP_CHECKED(blockVariance);
VP6_DSP_CHECKED(predictionWindow);
VP6_DSP_CHECKED(predictionWindowBlock);
VP6_DSP_CHECKED(predictionWindowMacroblock);
VP6_DSP_CHECKED(predictionWindowPair);
VP6_DSP_CHECKED(predictionWindowBlockPair);
VP6_DSP_CHECKED(predictionFilterAdd);
VP6_DSP_CHECKED(predictionFilterAdd16);
VP6_DSP_CHECKED(predictionFilterAddPair);
VP6_DSP_CHECKED(copyAdd16);

// Two times in three the factors are real ones: a single quantiser index for the whole block, the
// DC table for position 0 and the AC table for the other 63, both scaled by 4. Otherwise they are
// arbitrary, so that products which overflow must also come out the same.
void RandomFactors(Rng& rng, DequantFactors& f) {
  if (rng.OneIn(3)) {
    for (auto& v : f.factor) v = rng.Int16();  // anything a 16-bit factor can hold
    return;
  }
  const int q = rng.Range(0, 63);
  f.factor[0] = static_cast<int16_t>(vp6::kDcQuantTable[q] * 4);
  for (int z = 1; z < 64; ++z) f.factor[z] = static_cast<int16_t>(vp6::kAcQuantTable[q] * 4);
}

void RandomCoefficients(Rng& rng, int16_t* c) {
  // The last position that may be nonzero. It is 63 at least a quarter of the time, so full blocks
  // are common, while the other draws leave a run of zeros at the end of random length.
  const int last = rng.OneIn(4) ? 63 : rng.Range(0, 63);
  // Up to the last position, a dense block fills every place and a sparse one about a quarter of
  // them.
  const bool dense = rng.OneIn(3);
  for (int z = 0; z < 64; ++z) c[z] = (z <= last && (dense || rng.OneIn(4))) ? rng.Int16() : 0;
  // Replaces the block, including its zero tail, with nothing but the two ends of the 16-bit
  // range.
  if (rng.OneIn(10)) {  // all extreme
    for (int z = 0; z < 64; ++z) c[z] = rng.OneIn(2) ? int16_t{-32768} : int16_t{32767};
  }
}

// Values as tokens give them (up to a few hundred, mostly small) in the first
// ten positions, so that the partial variants mostly stay in 16-bit range.
void SmallCoefficients(Rng& rng, int16_t* c) {
  // One block in four may reach 400 either way, the rest stay within 20. Positions from 10 on are
  // not touched, so they keep what the caller put there.
  const int limit = rng.OneIn(4) ? 400 : 20;
  for (int z = 0; z < 10; ++z) c[z] = rng.OneIn(3) ? 0 : static_cast<int16_t>(rng.Range(-limit, limit));
}

// Products whose magnitudes sum to about the limit of the partial variants' 16-bit lanes
// (32000) or up to twice it: each of the first count positions (the ones the variant reads)
// from a little under a count-th of the limit to twice that, with random signs (factor 1: the
// coefficients are the products).
void NearLimitProducts(Rng& rng, int count, int16_t* c, DequantFactors& f) {
  for (auto& v : f.factor) v = 1;
  // For three positions the share is 10666 and magnitudes run from 10000 to 21332, so the sum lies
  // between 30000 and 63996. For ten it is 3200, with magnitudes from 3000 to 6400. Both tops fit
  // in 16 bits, so the casts lose nothing.
  const int share = 32000 / count;
  for (int z = 0; z < count; ++z) {
    const auto magnitude = static_cast<int16_t>(rng.Range(share - share / 16, 2 * share));
    c[z] = rng.OneIn(2) ? magnitude : static_cast<int16_t>(-magnitude);
  }
}

// Runs the reference and the level's routine on equal copies of coefficients and residual, and
// compares both buffers afterwards. Selectors the level leaves alone are passed over, since both
// calls would then run the same code.
TEST_P(DspCheck, InverseTransforms) {
  bool anyReplaced = false;
  for (const int selector : {0, 1, 2, 3, 4, 7, 10, 11, 30, 64}) {
    if (!LevelReplaces("inverseTransform[" + std::to_string(selector) + "]")) continue;
    anyReplaced = true;
    // A seed per selector keeps the trials of one selector the same, whichever others the level
    // replaces.
    Rng rng(1000 + selector);
    DequantFactors factors;
    Guarded<int16_t> coefficientsRef(64), coefficientsFast(64), residualRef(64), residualFast(64);
    for (int trial = 0; trial < 20000; ++trial) {
      RandomFactors(rng, factors);
      RandomCoefficients(rng, coefficientsRef.data());
      // Goes over the random block, so the first ten values are small while larger ones may still
      // follow them.
      if (rng.OneIn(2)) SmallCoefficients(rng, coefficientsRef.data());
      // Has to come last, because it replaces the factors as well as the leading coefficients.
      // Selectors 2 and 3 get three products, the others in this range ten.
      if (selector >= 2 && selector <= 10 && rng.OneIn(8)) {  // the partial variants
        NearLimitProducts(rng, selector <= 3 ? 3 : 10, coefficientsRef.data(), factors);
      }
      coefficientsFast.CopyFrom(coefficientsRef);
      // Old contents shared by both sides: a position that one routine writes and the other skips
      // then shows up as a difference.
      for (int i = 0; i < 64; ++i) residualRef[i] = rng.Int16();
      residualFast.CopyFrom(residualRef);
      Ref().inverseTransform[selector](coefficientsRef.data(), &factors, residualRef.data());
      Fast().inverseTransform[selector](coefficientsFast.data(), &factors, residualFast.data());
      VP6_EXPECT_SAME(residualRef, residualFast) << "selector " << selector << " trial " << trial;
      // The routines receive the coefficients through a writable pointer, so the state they leave
      // behind is compared as well.
      VP6_EXPECT_SAME(coefficientsRef, coefficientsFast) << "selector " << selector << " trial " << trial;
    }
    const std::string name = "inverseTransform[" + std::to_string(selector) + "]";
    if (selector == 0 || selector == 2 || selector == 4 || selector == 11) {
      for (int z = 0; z < 64; ++z) coefficientsRef[z] = static_cast<int16_t>(z * 3 - 90);
      factors.factor[0] = static_cast<int16_t>(vp6::kDcQuantTable[40] * 4);  // quantiser 40
      for (int z = 1; z < 64; ++z) factors.factor[z] = static_cast<int16_t>(vp6::kAcQuantTable[40] * 4);
      Time(
          name,
          [&] {
            coefficientsFast[0] = 5;
            coefficientsFast[5] = -9;
            Ref().inverseTransform[selector](coefficientsFast.data(), &factors, residualRef.data());
          },
          [&] {
            coefficientsFast[0] = 5;
            coefficientsFast[5] = -9;
            Fast().inverseTransform[selector](coefficientsFast.data(), &factors, residualFast.data());
          });
    }
  }
  // Reports a skip, so a level without any transform of its own does not look like a level that
  // was tested.
  if (!anyReplaced) GTEST_SKIP() << "the " << LevelName() << " level replaces no inverse transform";
}

void RandomResidual(Rng& rng, int16_t* residual) {
  // One block in four spans all 16-bit values. The rest stay within 300, which can still carry a
  // pixel past either end: 255 + 300 = 555 and 0 - 300 = -300.
  const int kind = rng.Range(0, 3);
  for (int i = 0; i < 64; ++i) {
    residual[i] = kind == 0 ? rng.Int16() : static_cast<int16_t>(rng.Range(-300, 300));
  }
}

// A frame-like area of 8 rows at a random stride, filled the same for both levels.
struct Area {
  int32_t stride;
  Guarded<uint8_t> ref, fast;
  // Eight full rows, so for strides above 8 the bytes to the right of the block are compared too
  // and must stay as they were.
  explicit Area(int32_t s) : stride(s), ref(static_cast<size_t>(8 * s)), fast(static_cast<size_t>(8 * s)) {}
};

// Trials take turns between the three stores by their number modulo 3, and the failure message
// names the routine by that remainder.
TEST_P(DspCheck, BlockStores) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("intraStore", "copyAdd", "predictionAdd");
  Rng rng(7);
  Guarded<int16_t> residual(64);
  Guarded<uint8_t> prediction(64);
  for (int trial = 0; trial < 20000; ++trial) {
    // Half the strides are multiples of 16 from 16 to 96, as a real plane may have, and half are
    // anything from 8 to 80, odd ones included.
    const int32_t stride = rng.OneIn(2) ? 16 * rng.Range(1, 6) : rng.Range(8, 80);
    Area area(stride);
    // copyAdd takes a single stride for the reference and the destination, so both areas have the
    // same shape.
    Guarded<uint8_t> reference(static_cast<size_t>(8 * stride));
    for (size_t i = 0; i < area.ref.size(); ++i) {
      area.ref[i] = rng.Byte();
      reference[i] = rng.Pixel();
    }
    // Must follow the fill: predictionAdd and the others write just the block, and the rest of the
    // two areas has to start out equal.
    area.fast.CopyFrom(area.ref);
    RandomResidual(rng, residual.data());
    for (int i = 0; i < 64; ++i) prediction[i] = rng.Pixel();
    switch (trial % 3) {
      case 0:
        Ref().intraStore(area.ref.data(), residual.data(), stride);
        Fast().intraStore(area.fast.data(), residual.data(), stride);
        break;
      case 1:
        Ref().copyAdd(area.ref.data(), reference.data(), residual.data(), stride);
        Fast().copyAdd(area.fast.data(), reference.data(), residual.data(), stride);
        break;
      default:
        Ref().predictionAdd(prediction.data(), residual.data(), area.ref.data(), stride);
        Fast().predictionAdd(prediction.data(), residual.data(), area.fast.data(), stride);
        break;
    }
    VP6_EXPECT_SAME(area.ref, area.fast) << "routine " << trial % 3 << " stride " << stride;
  }
  // The timings use a fixed stride of 64 and the residual and prediction left by the last trial.
  Area area(64);
  Guarded<uint8_t> reference(8 * 64);
  Time(
      "intraStore", [&] { Ref().intraStore(area.ref.data(), residual.data(), 64); },
      [&] { Fast().intraStore(area.fast.data(), residual.data(), 64); });
  Time(
      "copyAdd", [&] { Ref().copyAdd(area.ref.data(), reference.data(), residual.data(), 64); },
      [&] { Fast().copyAdd(area.fast.data(), reference.data(), residual.data(), 64); });
  Time(
      "predictionAdd", [&] { Ref().predictionAdd(prediction.data(), residual.data(), area.ref.data(), 64); },
      [&] { Fast().predictionAdd(prediction.data(), residual.data(), area.fast.data(), 64); });
}

// A source plane with room for every read of the filters around (8, 8), 16x16 areas included.
struct SourcePlane {
  // A 16x16 area at row 8 covers rows 8 to 23, which leaves eight rows above and eight below for
  // the filters' reads.
  static constexpr int kRows = 32;
  static constexpr int kOrigin = 8;
  int32_t stride;
  Guarded<uint8_t> pixels;
  explicit SourcePlane(int32_t s) : stride(s), pixels(static_cast<size_t>(kRows * s)) {}
  // At stride 8 the column offset spills into the next row: 8 * 8 + 8 = 72 is the start of row 9.
  // An 8x8 read from there ends in row 16, still inside the plane.
  const uint8_t* Origin() const { return pixels.data() + kOrigin * stride + kOrigin; }
  void Fill(Rng& rng) {
    // Six kinds, of which the last three all mean random pixels, so half the planes are ordinary
    // and half are extreme.
    const int kind = rng.Range(0, 5);
    for (size_t i = 0; i < pixels.size(); ++i) {
      switch (kind) {
        case 0: pixels[i] = 255; break;
        // The parity of row plus position: at an even stride this makes a checkerboard. At an odd
        // stride the row cancels out and leaves vertical stripes, since position 25 at stride 25
        // gives 1 + 25, even like position 0.
        case 1: pixels[i] = ((i / static_cast<size_t>(stride) + i) & 1) ? 255 : 0; break;
        case 2: pixels[i] = rng.OneIn(2) ? 0 : 255; break;
        default: pixels[i] = rng.Pixel(); break;
      }
    }
  }
};

// Every filter case: set, fractions fx, fy (not both 0), the signs of the
// vector's components (bit 0: x positive, bit 1: y positive) and both filters.
void ForEveryFilterCase(const std::function<void(int set, int fx, int fy, int signs, int fourTap)>& check) {
  // 17 sets, 63 fraction pairs, 4 sign pairs and 2 filters make 8568 calls of the check.
  for (int set = 0; set < 17; ++set) {
    for (int fx = 0; fx < 8; ++fx) {
      for (int fy = 0; fy < 8; ++fy) {
        // With both fractions 0 there is no neighbour to filter towards, and NeighbourOffset would
        // return 0.
        if (fx == 0 && fy == 0) continue;
        for (int signs = 0; signs < 4; ++signs) {
          for (int fourTap = 0; fourTap < 2; ++fourTap) {
            // A fatal failure inside the callback returns from the callback alone, so the loop has
            // to ask for it. Without this, one broken routine could print thousands of messages.
            if (::testing::Test::HasFatalFailure()) return;  // the first difference is enough
            check(set, fx, fy, signs, fourTap);
          }
        }
      }
    }
  }
}

// The neighbour's offset of a filter case.
std::ptrdiff_t NeighbourOffset(int fx, int fy, int signs, int32_t stride) {
  // One pixel sideways, one row up or down, or both. At stride 64 with both fractions set, signs 3
  // give 1 + 64 = 65, signs 2 give -1 + 64 = 63 and signs 0 give -65. A component with fraction 0
  // adds nothing, whatever its sign bit.
  std::ptrdiff_t d = 0;
  if (fx != 0) d += (signs & 1) ? 1 : -1;
  if (fy != 0) d += (signs & 2) ? stride : -stride;
  return d;
}

// Compares the 64-byte prediction for each filter case on a newly drawn plane. The neighbour is
// passed as a pointer, so the routine learns the direction from the distance between the two
// pointers.
TEST_P(DspCheck, PredictionFilterEveryFractionSetAndDirection) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("predictionFilter");
  Rng rng(11);
  Guarded<uint8_t> outRef(64), outFast(64);
  ForEveryFilterCase([&](int set, int fx, int fy, int signs, int fourTap) {
    // Half the planes have a stride of 16, the rest 32 to 80.
    SourcePlane plane(rng.OneIn(2) ? 16 : 16 * rng.Range(2, 5));
    plane.Fill(rng);
    const std::ptrdiff_t d = NeighbourOffset(fx, fy, signs, plane.stride);
    const uint8_t* source = plane.Origin();
    Ref().predictionFilter(source, source + d, outRef.data(), plane.stride, fx, fy, fourTap, set);
    Fast().predictionFilter(source, source + d, outFast.data(), plane.stride, fx, fy, fourTap, set);
    VP6_EXPECT_SAME(outRef, outFast) << "set " << set << " fx " << fx << " fy " << fy << " d " << d << " fourTap "
                                     << fourTap;
  });
  SourcePlane plane(64);
  plane.Fill(rng);
  const uint8_t* s = plane.Origin();
  struct Case {
    const char* name;
    // Offsets for the stride of 64 used here: 1 is the right neighbour, 64 the one below, 65 below
    // right and 63 below left. Change them together with the stride.
    std::ptrdiff_t d;
    int fx, fy, fourTap;
  };
  for (const Case c : {Case{"predictionFilter bilinear h", 1, 3, 0, 0},
                       Case{"predictionFilter bilinear 2d", 65, 3, 5, 0}, Case{"predictionFilter 4-tap h", 1, 4, 0, 1},
                       Case{"predictionFilter 4-tap v", 64, 0, 2, 1}, Case{"predictionFilter 4-tap 2d", 63, 6, 2, 1}}) {
    Time(
        c.name, [&] { Ref().predictionFilter(s, s + c.d, outRef.data(), 64, c.fx, c.fy, c.fourTap, 5); },
        [&] { Fast().predictionFilter(s, s + c.d, outFast.data(), 64, c.fx, c.fy, c.fourTap, 5); });
  }
}

// Equal random contents in both outputs of a routine, as a stale buffer has.
void Stale(Rng& rng, Guarded<uint8_t>& ref, Guarded<uint8_t>& fast) {
  // Covers the whole buffer, so both a missed write and a write outside the block turn into a
  // difference. The two buffers must have the same size.
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = rng.Byte();
  fast.CopyFrom(ref);
}

// The four residuals of a 16x16 area, kResidualBlockSpacing apart as the
// macroblock-wide routines read them (the gaps hold garbage nobody may read
// into the result).
struct AreaResidual {
  // Three spacings lead to the start of the fourth block, and 64 more values hold that block.
  // Nothing lies after it except the guard.
  Guarded<int16_t> values{3 * vp6::kResidualBlockSpacing + 64};
  void Fill(Rng& rng) {
    // The order matters: random values go everywhere first, then the four blocks are drawn over
    // them. What remains in the gaps is the garbage.
    for (size_t i = 0; i < values.size(); ++i) values[i] = rng.Int16();
    // Each block draws its own kind, so an extreme one may sit beside a moderate one within the
    // same area.
    for (int q = 0; q < 4; ++q) RandomResidual(rng, values.data() + q * vp6::kResidualBlockSpacing);
  }
};

// The fused filter-and-add routines (8x8, 16x16, and two 8x8 blocks apart
// side by side or rows apart) over stale destination contents: every set,
// fraction pair and direction, both filters, extreme residuals (the clamp at
// both ends) and planes, narrow and wide strides.
TEST_P(DspCheck, PredictionFilterAddEveryFractionSetAndDirection) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("predictionFilterAdd", "predictionFilterAdd16", "predictionFilterAddPair");
  Rng rng(29);
  AreaResidual residual;
  // The random sequence runs on from one kind to the next, so each kind sees different planes and
  // residuals for the same filter cases.
  for (int kind = 0; kind < 3; ++kind) {  // 8x8, 16x16, pair
    ForEveryFilterCase([&](int set, int fx, int fy, int signs, int fourTap) {
      const int32_t stride = rng.OneIn(2) ? 32 : 16 * rng.Range(3, 6);
      SourcePlane plane(stride);
      plane.Fill(rng);
      residual.Fill(rng);
      // Twenty rows hold the lowest write: a second block ten rows down covers rows 10 to 17, and
      // the 16x16 area needs 16.
      Guarded<uint8_t> outRef(static_cast<size_t>(20) * stride), outFast(outRef.size());
      Stale(rng, outRef, outFast);
      const std::ptrdiff_t d = NeighbourOffset(fx, fy, signs, stride);
      const uint8_t* source = plane.Origin();
      const int16_t* r = residual.values.data();
      if (kind == 2) {
        // The second block lies either 16 columns to the right, chosen only at strides of 48 or
        // more, or ten rows down. Ten rows leave two untouched between the blocks, where a stray
        // write would be seen.
        const int32_t distance = stride >= 48 && rng.OneIn(2) ? 16 : 10 * stride;
        Ref().predictionFilterAddPair(source, source + d, stride, fx, fy, fourTap, set, r, outRef.data(), distance);
        Fast().predictionFilterAddPair(source, source + d, stride, fx, fy, fourTap, set, r, outFast.data(), distance);
      } else {
        // A pointer to the table member lets one choice serve both tables, so the reference and
        // the fast call cannot end up on different routines.
        const auto fn = kind ? &vp6::DspTable::predictionFilterAdd16 : &vp6::DspTable::predictionFilterAdd;
        (Ref().*fn)(source, source + d, stride, fx, fy, fourTap, set, r, outRef.data());
        (Fast().*fn)(source, source + d, stride, fx, fy, fourTap, set, r, outFast.data());
      }
      VP6_EXPECT_SAME(outRef, outFast) << "kind " << kind << " set " << set << " fx " << fx << " fy " << fy << " d "
                                       << d << " fourTap " << fourTap;
    });
  }
  SourcePlane plane(64);
  plane.Fill(rng);
  residual.Fill(rng);
  const uint8_t* s = plane.Origin();
  Guarded<uint8_t> outRef(16 * 64), outFast(16 * 64);
  const int16_t* r = residual.values.data();
  struct Case {
    const char* name;
    // Selects the routine in the lambda below, with the same numbering as the loop above.
    int kind;  // 0: 8x8, 1: 16x16, 2: pair
    std::ptrdiff_t d;
    int fx, fy, fourTap;
  };
  for (const Case c :
       {Case{"predictionFilterAdd bilinear 2d", 0, 65, 3, 5, 0}, Case{"predictionFilterAdd 4-tap h", 0, 1, 4, 0, 1},
        Case{"predictionFilterAdd 4-tap 2d", 0, 63, 6, 2, 1}, Case{"predictionFilterAdd16 bilinear h", 1, 1, 3, 0, 0},
        Case{"predictionFilterAdd16 bilinear v", 1, 64, 0, 5, 0},
        Case{"predictionFilterAdd16 bilinear 2d", 1, 65, 3, 5, 0}, Case{"predictionFilterAdd16 4-tap h", 1, 1, 4, 0, 1},
        Case{"predictionFilterAdd16 4-tap v", 1, 64, 0, 2, 1}, Case{"predictionFilterAdd16 4-tap 2d", 1, 63, 6, 2, 1},
        Case{"predictionFilterAddPair bilinear h", 2, 1, 3, 0, 0},
        Case{"predictionFilterAddPair bilinear v", 2, 64, 0, 5, 0},
        Case{"predictionFilterAddPair bilinear 2d", 2, 65, 3, 5, 0}}) {
    // Used for both tables, so the cost of choosing the routine is the same on either side of the
    // timing.
    const auto call = [&](const vp6::DspTable& t, uint8_t* out) {
      if (c.kind == 2) {
        // The pair is timed with its second block 16 columns to the right; the eight rows of both
        // stay well within the 16 x 64 output.
        t.predictionFilterAddPair(s, s + c.d, 64, c.fx, c.fy, c.fourTap, 5, r, out, 16);
      } else {
        (c.kind ? t.predictionFilterAdd16 : t.predictionFilterAdd)(s, s + c.d, 64, c.fx, c.fy, c.fourTap, 5, r, out);
      }
    };
    Time(
        c.name, [&] { call(Ref(), outRef.data()); }, [&] { call(Fast(), outFast.data()); });
  }
}

// The 16x16 copy-add over stale contents at random strides, with extreme
// pixels and residuals.
TEST_P(DspCheck, CopyAdd16) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("copyAdd16");
  Rng rng(31);
  AreaResidual residual;
  for (int trial = 0; trial < 5000; ++trial) {
    // 16 is the least stride that can hold the area. At that stride the rows touch, and there are
    // no spare bytes between them.
    const int32_t stride = rng.OneIn(2) ? 16 * rng.Range(1, 6) : rng.Range(16, 100);
    SourcePlane plane(stride);
    plane.Fill(rng);
    residual.Fill(rng);
    // Sixteen whole rows, so at wider strides the columns right of the area are compared as well.
    Guarded<uint8_t> outRef(static_cast<size_t>(16) * stride), outFast(outRef.size());
    Stale(rng, outRef, outFast);
    // One stride serves both source and destination, which is why the output takes the plane's
    // stride.
    Ref().copyAdd16(outRef.data(), plane.Origin(), residual.values.data(), stride);
    Fast().copyAdd16(outFast.data(), plane.Origin(), residual.values.data(), stride);
    VP6_EXPECT_SAME(outRef, outFast) << "stride " << stride << " trial " << trial;
  }
  SourcePlane plane(64);
  Guarded<uint8_t> outRef(16 * 64), outFast(16 * 64);
  Time(
      "copyAdd16", [&] { Ref().copyAdd16(outRef.data(), plane.Origin(), residual.values.data(), 64); },
      [&] { Fast().copyAdd16(outFast.data(), plane.Origin(), residual.values.data(), 64); });
}

// The output has no stride parameter and 64 bytes: eight rows of eight packed together, taken from
// a plane of any stride from 8 to 100.
TEST_P(DspCheck, CopyBlock8Prediction) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("copyBlock8Prediction");
  Rng rng(13);
  Guarded<uint8_t> outRef(64), outFast(64);
  for (int trial = 0; trial < 5000; ++trial) {
    SourcePlane plane(rng.Range(8, 100));
    plane.Fill(rng);
    Ref().copyBlock8Prediction(plane.Origin(), plane.stride, outRef.data());
    Fast().copyBlock8Prediction(plane.Origin(), plane.stride, outFast.data());
    VP6_EXPECT_SAME(outRef, outFast) << "stride " << plane.stride;
  }
  SourcePlane plane(64);
  Time(
      "copyBlock8Prediction", [&] { Ref().copyBlock8Prediction(plane.Origin(), 64, outRef.data()); },
      [&] { Fast().copyBlock8Prediction(plane.Origin(), 64, outFast.data()); });
}

// The variance on random, flat, extreme (0/255 checkers: the largest value)
// and smooth blocks at strides from 8 to wide ones.
TEST_P(DspCheck, BlockVariance) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("blockVariance");
  Rng rng(23);
  for (int trial = 0; trial < 20000; ++trial) {
    SourcePlane plane(rng.OneIn(4) ? 8 : rng.Range(8, 100));
    plane.Fill(rng);
    // In one trial out of five the plane becomes nearly flat, within 3 of a base value. The
    // variance is then tiny, and a rounding difference that large values might hide decides the
    // result.
    if (rng.OneIn(5)) {
      const int base = rng.Byte();
      for (size_t i = 0; i < plane.pixels.size(); ++i) {
        plane.pixels[i] = static_cast<uint8_t>(std::clamp(base + rng.Range(-3, 3), 0, 255));
      }
    }
    // The routine returns its result, so the numbers are compared directly and no output buffer is
    // needed.
    const uint32_t ref = Ref().blockVariance(plane.Origin(), plane.stride);
    const uint32_t fast = Fast().blockVariance(plane.Origin(), plane.stride);
    ASSERT_EQ(ref, fast) << "stride " << plane.stride << " trial " << trial;
  }
  SourcePlane checkers(16);
  // Squares of 2x2 pixels: i / 16 is the row and i % 16 the column, each halved. Any 8x8 block
  // that starts on such a square has 32 pixels of 255 and 32 of 0.
  for (size_t i = 0; i < checkers.pixels.size(); ++i) checkers.pixels[i] = ((i / 16 / 2 + i % 16 / 2) & 1) ? 255 : 0;
  EXPECT_EQ(Fast().blockVariance(checkers.Origin(), 16), Ref().blockVariance(checkers.Origin(), 16));
  // Ties the reference itself to a number worked out by hand: 128 * 65025 - 64 * 65025 = 4161600,
  // and shifted by 8 that is 16256. The exact variance is 127.5 squared, 16256.25, so the fraction
  // is dropped.
  EXPECT_EQ(Ref().blockVariance(checkers.Origin(), 16), (16u * 8 * 255 * 255 - 8u * 255 * 8 * 255) >> 8);
  SourcePlane plane(64);
  plane.Fill(rng);
  Time(
      "blockVariance", [&] { (void)Ref().blockVariance(plane.Origin(), 64); },
      [&] { (void)Fast().blockVariance(plane.Origin(), 64); });
}

// A plane for the loop-filtered window: smooth (small steps, where the
// filter acts, with an outlier now and then) or random.
void FillWindowPlane(Rng& rng, SourcePlane& plane) {
  // One plane in three is a plain random or extreme one, with steps far larger than those of the
  // smooth planes.
  if (rng.OneIn(3)) {
    plane.Fill(rng);
    return;
  }
  const int base = rng.Byte();
  // Drawn once per plane. A spread of 0 gives a flat plane, apart from the outliers.
  const int spread = rng.Range(0, 40);
  for (size_t i = 0; i < plane.pixels.size(); ++i) {
    plane.pixels[i] = static_cast<uint8_t>(std::clamp(base + rng.Range(-spread, spread), 0, 255));
    // Replaces about one pixel in fifty, so sharp single steps also occur in an otherwise smooth
    // area.
    if (rng.OneIn(50)) plane.pixels[i] = rng.Pixel();
  }
}

// A window edge position 3..9, or now and then 0 (that edge not filtered).
int RandomEdge(Rng& rng) { return rng.OneIn(8) ? 0 : rng.Range(3, 9); }

// The loop-filtered window and its whole-pixel block: every quantiser, every
// edge position (and none) in both directions, strides from the window's own
// to wide ones, smooth and random areas, over stale output contents.
TEST_P(DspCheck, PredictionWindowEveryEdgeAndQuantiser) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("predictionWindow", "predictionWindowBlock");
  Rng rng(17);
  // A window takes 12 rows of 16 bytes, the whole-pixel block 8 rows of 8.
  Guarded<uint8_t> windowRef(12 * 16), windowFast(12 * 16), blockRef(64), blockFast(64);
  for (int trial = 0; trial < 40000; ++trial) {
    SourcePlane plane(rng.OneIn(2) ? 24 : rng.Range(24, 100));
    FillWindowPlane(rng, plane);
    Stale(rng, windowRef, windowFast);
    Stale(rng, blockRef, blockFast);
    // Cycles through the quantisers, so 40000 trials give each of the 64 exactly 625 turns, while
    // edges, stride and contents are drawn at random.
    const int quantiser = trial % 64;
    const int edgeColumn = RandomEdge(rng);
    const int edgeRow = RandomEdge(rng);
    const uint8_t* source = plane.Origin();
    Ref().predictionWindow(source, plane.stride, quantiser, edgeColumn, edgeRow, windowRef.data());
    Fast().predictionWindow(source, plane.stride, quantiser, edgeColumn, edgeRow, windowFast.data());
    VP6_EXPECT_SAME(windowRef, windowFast)
        << "window q " << quantiser << " edges " << edgeColumn << ", " << edgeRow << " stride " << plane.stride;
    // Takes the same source, quantiser and edges as the window above. Each routine is held against
    // its own reference, so a failure tells which of the two went wrong.
    Ref().predictionWindowBlock(source, plane.stride, quantiser, edgeColumn, edgeRow, blockRef.data());
    Fast().predictionWindowBlock(source, plane.stride, quantiser, edgeColumn, edgeRow, blockFast.data());
    VP6_EXPECT_SAME(blockRef, blockFast) << "block q " << quantiser << " edges " << edgeColumn << ", " << edgeRow
                                         << " stride " << plane.stride;
  }
  SourcePlane plane(64);
  // A fixed pattern between 100 and 112, so the timing works on small steps and is the same in
  // every run.
  for (size_t i = 0; i < plane.pixels.size(); ++i) plane.pixels[i] = static_cast<uint8_t>(100 + (i * 7) % 13);
  Time(
      "predictionWindow", [&] { Ref().predictionWindow(plane.Origin(), 64, 40, 5, 6, windowRef.data()); },
      [&] { Fast().predictionWindow(plane.Origin(), 64, 40, 5, 6, windowFast.data()); });
  Time(
      "predictionWindowBlock", [&] { Ref().predictionWindowBlock(plane.Origin(), 64, 40, 5, 6, blockRef.data()); },
      [&] { Fast().predictionWindowBlock(plane.Origin(), 64, 40, 5, 6, blockFast.data()); });
}

// The four whole-pixel luma blocks of a macroblock from one pass: every
// quantiser, every edge position (and none) in both directions, smooth,
// random and extreme areas, over stale output contents. The source is a heap
// block of exactly the 20 rows of 24 bytes the four block windows cover, so
// that the sanitizer build sees any read beyond them.
TEST_P(DspCheck, PredictionWindowMacroblockEveryEdgeAndQuantiser) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("predictionWindowMacroblock");
  Rng rng(19);
  // Four blocks of 64 bytes.
  Guarded<uint8_t> outRef(256), outFast(256);
  for (int trial = 0; trial < 30000; ++trial) {
    const int32_t stride = rng.OneIn(2) ? 24 : rng.Range(24, 100);
    // The last row has just its 24 bytes and not a full stride: at stride 100 the size is 1924
    // instead of 2000. Rounding it up to whole rows would hide reads past the end of that row.
    std::vector<uint8_t> area(static_cast<size_t>(19 * stride + 24));
    const int kind = rng.Range(0, 5);
    // Both are drawn even for the kinds that do not use them.
    const int base = rng.Byte();
    const int spread = rng.Range(0, 40);
    for (size_t i = 0; i < area.size(); ++i) {
      switch (kind) {
        case 0: area[i] = rng.OneIn(2) ? 0 : 255; break;                                 // extremes
        case 1: area[i] = ((i / static_cast<size_t>(stride) + i) & 1) ? 255 : 0; break;  // checkers
        case 2: area[i] = rng.Pixel(); break;
        default: area[i] = static_cast<uint8_t>(std::clamp(base + rng.Range(-spread, spread), 0, 255)); break;
      }
    }
    Stale(rng, outRef, outFast);
    const int quantiser = trial % 64;
    const int edgeColumn = RandomEdge(rng);
    const int edgeRow = RandomEdge(rng);
    // The pointer is the top left corner of the area, unlike the other window tests, which start
    // at the inner origin of a plane with spare pixels around it.
    Ref().predictionWindowMacroblock(area.data(), stride, quantiser, edgeColumn, edgeRow, outRef.data());
    Fast().predictionWindowMacroblock(area.data(), stride, quantiser, edgeColumn, edgeRow, outFast.data());
    VP6_EXPECT_SAME(outRef, outFast) << "q " << quantiser << " edges " << edgeColumn << ", " << edgeRow << " stride "
                                     << stride << " kind " << kind;
  }
  // At the fixed stride of 64, twenty full rows are enough for the timing.
  std::vector<uint8_t> area(20 * 64);
  for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(100 + (i * 7) % 13);
  Time(
      "predictionWindowMacroblock", [&] { Ref().predictionWindowMacroblock(area.data(), 64, 40, 5, 6, outRef.data()); },
      [&] { Fast().predictionWindowMacroblock(area.data(), 64, 40, 5, 6, outFast.data()); });
}

// The windows and whole-pixel blocks of two blocks at once: every quantiser
// and edge position, the two sources from one plane (as the chroma planes
// share a stride) with different contents, over stale output contents.
TEST_P(DspCheck, PredictionWindowPairEveryEdgeAndQuantiser) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("predictionWindowPair", "predictionWindowBlockPair");
  Rng rng(23);
  // Room for two windows of 192 bytes and two blocks of 64, one after the other in a single
  // output.
  Guarded<uint8_t> windowRef(2 * 12 * 16), windowFast(2 * 12 * 16), blockRef(128), blockFast(128);
  for (int trial = 0; trial < 30000; ++trial) {
    SourcePlane first(rng.OneIn(2) ? 24 : rng.Range(24, 100));
    // The routines take one stride for both sources, so the second plane copies the first one's.
    // Its contents are drawn separately, which exposes a routine that mixes up the two.
    SourcePlane second(first.stride);
    FillWindowPlane(rng, first);
    FillWindowPlane(rng, second);
    Stale(rng, windowRef, windowFast);
    Stale(rng, blockRef, blockFast);
    const int quantiser = trial % 64;
    const int edgeColumn = RandomEdge(rng);
    const int edgeRow = RandomEdge(rng);
    // The quantiser and both edge positions apply to the two blocks alike; the sources are the one
    // thing that differs between them.
    Ref().predictionWindowPair(first.Origin(), second.Origin(), first.stride, quantiser, edgeColumn, edgeRow,
                               windowRef.data());
    Fast().predictionWindowPair(first.Origin(), second.Origin(), first.stride, quantiser, edgeColumn, edgeRow,
                                windowFast.data());
    VP6_EXPECT_SAME(windowRef, windowFast)
        << "windows q " << quantiser << " edges " << edgeColumn << ", " << edgeRow << " stride " << first.stride;
    // Same inputs again for the block variant, with an output and a comparison of its own.
    Ref().predictionWindowBlockPair(first.Origin(), second.Origin(), first.stride, quantiser, edgeColumn, edgeRow,
                                    blockRef.data());
    Fast().predictionWindowBlockPair(first.Origin(), second.Origin(), first.stride, quantiser, edgeColumn, edgeRow,
                                     blockFast.data());
    VP6_EXPECT_SAME(blockRef, blockFast) << "blocks q " << quantiser << " edges " << edgeColumn << ", " << edgeRow
                                         << " stride " << first.stride;
  }
  SourcePlane plane(64);
  for (size_t i = 0; i < plane.pixels.size(); ++i) plane.pixels[i] = static_cast<uint8_t>(100 + (i * 7) % 13);
  // For the timing both sources lie in one plane, 16 columns apart: the second starts at column 24
  // of 64, so its rows do not wrap.
  const uint8_t* second = plane.Origin() + 16;
  Time(
      "predictionWindowPair",
      [&] { Ref().predictionWindowPair(plane.Origin(), second, 64, 40, 5, 6, windowRef.data()); },
      [&] { Fast().predictionWindowPair(plane.Origin(), second, 64, 40, 5, 6, windowFast.data()); });
  Time(
      "predictionWindowBlockPair",
      [&] { Ref().predictionWindowBlockPair(plane.Origin(), second, 64, 40, 5, 6, blockRef.data()); },
      [&] { Fast().predictionWindowBlockPair(plane.Origin(), second, 64, 40, 5, 6, blockFast.data()); });
}

}  // namespace
}  // namespace dspcheck
