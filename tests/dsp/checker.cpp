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
    vp6::FillDspTable(fast, vp6::DspLevel::Sse2);
    picture::FillBgraRoutines(pictureRef, 0);
    picture::FillBgraRoutines(pictureFast, common::kCpuSse2);
  }
};

const Levels& TheLevels() {
  static const Levels levels;
  return levels;
}

template <typename Fn>
bool SamePointer(Fn a, Fn b) {
  return a == b;
}

// Every entry of the table by name, with "does the SSE2 level differ here".
std::vector<std::pair<std::string, bool>> EntriesThatDiffer() {
  const vp6::DspTable& r = Ref();
  const vp6::DspTable& f = Fast();
  std::vector<std::pair<std::string, bool>> out;
#define VP6_ENTRY(name) out.emplace_back(#name, !SamePointer(r.name, f.name))
  VP6_ENTRY(predictionFilter);
  VP6_ENTRY(copyWindow12);
  VP6_ENTRY(copyBlock8Prediction);
  for (int s = 0; s < vp6::kTransformSelectorCount; ++s) {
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
  VP6_ENTRY(loopFilterVertical);
  VP6_ENTRY(loopFilterHorizontal);
  VP6_ENTRY(deringMild);
#undef VP6_ENTRY
  const picture::BgraRoutines& pr = PictureRef();
  const picture::BgraRoutines& pf = PictureFast();
  out.emplace_back("bgraConvert", !SamePointer(pr.convert, pf.convert));
  out.emplace_back("bgraConvertWithAlpha", !SamePointer(pr.convertWithAlpha, pf.convertWithAlpha));
  return out;
}

}  // namespace

const vp6::DspTable& Ref() { return TheLevels().ref; }
const vp6::DspTable& Fast() { return TheLevels().fast; }
const picture::BgraRoutines& PictureRef() { return TheLevels().pictureRef; }
const picture::BgraRoutines& PictureFast() { return TheLevels().pictureFast; }

bool RegisterChecked(const char* entry) {
  CheckedEntries().insert(entry);
  return true;
}

bool TimingsEnabled() { return gTimings; }

void Time(const std::string& name, const std::function<void()>& ref, const std::function<void()>& fast) {
  if (!gTimings) return;
  auto measure = [](const std::function<void()>& call) {
    constexpr int kCalls = 200000;
    for (int i = 0; i < 1000; ++i) call();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
  };
  const double refNs = measure(ref);
  const double fastNs = measure(fast);
  std::printf("[ timing ] %-28s ref %8.1f ns   sse2 %8.1f ns   x%.2f\n", name.c_str(), refNs, fastNs,
              fastNs > 0 ? refNs / fastNs : 0.0);
}

// Every entry that the SSE2 level replaces must have a check; a differing
// inverseTransform[s] counts as covered when "inverseTransform[s]" is registered.
TEST(DspCheck, EveryReplacedEntryIsChecked) {
  for (const auto& [name, differs] : EntriesThatDiffer()) {
    if (!differs) continue;
    EXPECT_TRUE(CheckedEntries().count(name) != 0) << name << " has an SSE2 version but no check";
  }
}

TEST(DspCheck, ReferenceLevelIsCompleteForTheBlockRoutines) {
  const vp6::DspTable& r = Ref();
  EXPECT_NE(r.predictionFilter, nullptr);
  EXPECT_NE(r.copyWindow12, nullptr);
  EXPECT_NE(r.copyBlock8Prediction, nullptr);
  for (auto* fn : r.inverseTransform) EXPECT_NE(fn, nullptr);
  EXPECT_NE(r.copyAdd, nullptr);
  EXPECT_NE(r.predictionAdd, nullptr);
  EXPECT_NE(r.intraStore, nullptr);
  EXPECT_NE(r.setZigzagTables, nullptr);
  EXPECT_NE(r.loopFilterVertical, nullptr);
  EXPECT_NE(r.loopFilterHorizontal, nullptr);
}

}  // namespace dspcheck

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--timings") {
      dspcheck::gTimings = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace dspcheck {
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
