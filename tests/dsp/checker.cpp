// Checker main, level tables, coverage of the table entries and timings.
#include "checker.h"

#include "common/cpu.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace dspcheck {

namespace {

bool gTimings = false;
// Must have its final value before the first call to TheLevels(), which reads it once; main sets
// it before running the tests.
vp6::DspLevel gLevel = vp6::DspLevel::Sse2;  // the level checked against the reference (--cpu)

// A function-local static, because checks register during static initialization, in an unspecified
// order across source files; the set is built on first use, whichever file comes first.
std::set<std::string>& CheckedEntries() {
  static std::set<std::string> entries;
  return entries;
}

struct Levels {
  vp6::DspTable ref;
  vp6::DspTable fast;
  picture::BgraRoutines pictureRef;
  picture::BgraRoutines pictureFast;
  Levels() {
    vp6::FillDspTable(ref, vp6::DspLevel::Reference);
    vp6::FillDspTable(fast, gLevel);
    // The picture routines are selected by CPU flags, not by level: 0 gives the reference, and the
    // level's own mask gives the matching fast set.
    picture::FillBgraRoutines(pictureRef, 0);
    picture::FillBgraRoutines(pictureFast, vp6::DspLevelCpuMask(gLevel));
  }
};

// Filled on the first call and kept for the whole run. A call during static initialization would
// freeze the default level and ignore --cpu.
const Levels& TheLevels() {
  static const Levels levels;
  return levels;
}

// One type for both arguments, so comparing entries with different signatures fails to compile.
template <typename Fn>
bool SamePointer(Fn a, Fn b) {
  return a == b;
}

// Every entry of the table by name, with "does the checked level differ here".
std::vector<std::pair<std::string, bool>> EntriesThatDiffer() {
  const vp6::DspTable& r = Ref();
  const vp6::DspTable& f = Fast();
  std::vector<std::pair<std::string, bool>> out;
// The field name becomes the string, which has to equal the name given to VP6_DSP_CHECKED. A new
// table field needs a line here, or its replacement goes unnoticed by the coverage test.
#define VP6_ENTRY(name) out.emplace_back(#name, !SamePointer(r.name, f.name))
  VP6_ENTRY(predictionFilter);
  VP6_ENTRY(predictionWindow);
  VP6_ENTRY(copyBlock8Prediction);
  for (int s = 0; s < vp6::kTransformSelectorCount; ++s) {
    // Each selector is an entry of its own, so a check of one transform does not cover the others.
    out.emplace_back("inverseTransform[" + std::to_string(s) + "]",
                     !SamePointer(r.inverseTransform[s], f.inverseTransform[s]));
  }
  VP6_ENTRY(copyAdd);
  VP6_ENTRY(predictionAdd);
  VP6_ENTRY(intraStore);
  VP6_ENTRY(setZigzagTables);
  VP6_ENTRY(buildBoundTable);
  VP6_ENTRY(deblockVertical4);
  VP6_ENTRY(edgeFilterStep);
  VP6_ENTRY(deblockHorizontal4);
  VP6_ENTRY(deringStrong);
  VP6_ENTRY(deringMild);
#undef VP6_ENTRY
  const picture::BgraRoutines& pr = PictureRef();
  const picture::BgraRoutines& pf = PictureFast();
  // Listed by hand because the checked names carry a "bgra" prefix that the fields lack.
  out.emplace_back("bgraConvert", !SamePointer(pr.convert, pf.convert));
  out.emplace_back("bgraConvertWithAlpha", !SamePointer(pr.convertWithAlpha, pf.convertWithAlpha));
  return out;
}

}  // namespace

const vp6::DspTable& Ref() { return TheLevels().ref; }
const vp6::DspTable& Fast() { return TheLevels().fast; }
const picture::BgraRoutines& PictureRef() { return TheLevels().pictureRef; }
const picture::BgraRoutines& PictureFast() { return TheLevels().pictureFast; }

// Registering a name twice is harmless, as the entries form a set. The result exists so that a
// static variable can be initialized by the call.
bool RegisterChecked(const char* entry) {
  CheckedEntries().insert(entry);
  return true;
}

bool TimingsEnabled() { return gTimings; }

void Time(const std::string& name, const std::function<void()>& ref, const std::function<void()>& fast) {
  // Lets checks call this unconditionally; without --timings neither routine runs here.
  if (!gTimings) return;
  auto measure = [](const std::function<void()>& call) {
    constexpr int kCalls = 200000;
    // These calls stay outside the clock, so cold caches do not count towards the average.
    for (int i = 0; i < 1000; ++i) call();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
  };
  const double refNs = measure(ref);
  const double fastNs = measure(fast);
  // The last column is the speedup: 400 ns against 100 ns prints x4.00, and a value below 1 means
  // the checked level is slower. A zero measurement prints 0 instead of dividing by it.
  std::printf("[ timing ] %-28s ref %8.1f ns   %-4s %8.1f ns   x%.2f\n", name.c_str(), refNs, vp6::DspLevelName(gLevel),
              fastNs, fastNs > 0 ? refNs / fastNs : 0.0);
}

// Every entry that the checked level replaces must have a check; a differing
// inverseTransform[s] counts as covered when "inverseTransform[s]" is registered.
TEST(DspCheck, EveryReplacedEntryIsChecked) {
  // Registration happens before main, so the result does not depend on test order or on which
  // tests were filtered out.
  for (const auto& [name, differs] : EntriesThatDiffer()) {
    if (!differs) continue;
    EXPECT_TRUE(CheckedEntries().count(name) != 0)
        << name << " has a " << vp6::DspLevelName(gLevel) << " version but no check";
  }
}

TEST(DspCheck, ReferenceLevelIsCompleteForTheBlockRoutines) {
  const vp6::DspTable& r = Ref();
  EXPECT_NE(r.predictionFilter, nullptr);
  EXPECT_NE(r.predictionWindow, nullptr);
  EXPECT_NE(r.copyBlock8Prediction, nullptr);
  for (auto* fn : r.inverseTransform) EXPECT_NE(fn, nullptr);
  EXPECT_NE(r.copyAdd, nullptr);
  EXPECT_NE(r.predictionAdd, nullptr);
  EXPECT_NE(r.intraStore, nullptr);
  EXPECT_NE(r.setZigzagTables, nullptr);
}

}  // namespace dspcheck

namespace {

// Skips every test: the machine lacks the level asked for.
class LevelUnavailable : public testing::Environment {
 public:
  void SetUp() override { GTEST_SKIP() << "this processor does not run the level asked for"; }
};

}  // namespace

// --cpu=sse2|avx2 picks the level checked against the reference (default:
// the best this processor runs); --timings prints the time per call of both.
int main(int argc, char** argv) {
  // Index 0, the program name, stays. Options handled here are dropped and the rest move down, so
  // GoogleTest sees just the arguments left for it.
  int kept = 1;
  bool unavailable = false;
  dspcheck::gLevel = vp6::BestDspLevel();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--timings") {
      dspcheck::gTimings = true;
    } else if (arg.starts_with("--cpu=")) {
      vp6::DspLevel level{};
      // The 6 skips "--cpu=". The reference level is refused because comparing it with itself
      // would prove nothing.
      if (!vp6::ParseDspLevel(argv[i] + 6, level) || level == vp6::DspLevel::Reference) {
        std::fprintf(stderr, "unknown --cpu level '%s' (use sse2 or avx2)\n", argv[i] + 6);
        return 2;
      }
      // Relies on the levels being declared in ascending order. With avx2 asked for on a machine
      // whose best is sse2, the level falls back to sse2, so no table is filled with routines the
      // processor cannot run, and the tests are skipped.
      unavailable = level > vp6::BestDspLevel();
      dspcheck::gLevel = unavailable ? vp6::BestDspLevel() : level;
    } else {
      argv[kept++] = argv[i];
    }
  }
  // Keeps the convention that argv[argc] is null after the list has shrunk.
  argv[kept] = nullptr;
  argc = kept;
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes ownership of the environment and deletes it.
  if (unavailable) testing::AddGlobalTestEnvironment(new LevelUnavailable);
  return RUN_ALL_TESTS();
}

namespace dspcheck {
// Tests the guards themselves, at the nearest byte on either side and at the last valid element,
// which must not trip them. Index -1 is still inside the allocation, since the data starts at
// least 64 bytes into it.
TEST(DspCheck, GuardsCatchWritesJustOutsideTheBuffer) {
  Guarded<uint8_t> before(16), after(16), inside(16);
  before.data()[-1] = 0;
  after.data()[16] = 0;
  inside.data()[15] = 0;
  EXPECT_FALSE(before.GuardsIntact());
  EXPECT_FALSE(after.GuardsIntact());
  EXPECT_TRUE(inside.GuardsIntact());
}
}  // namespace dspcheck
