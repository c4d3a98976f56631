// Checker main, the levels under test, coverage of the table entries and timings.
#include "checker.h"

#include "cpu_level_param.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace dspcheck {

namespace {

bool gTimings = false;
common::CpuLevel gLevel{"ref", 0};

std::set<std::string>& CheckedEntries() {
  static std::set<std::string> entries;
  return entries;
}

// The tables of one level, filled independently of any decoder.
struct LevelTables {
  vp6::DspTable vp6;
  picture::BgraRoutines picture;
  explicit LevelTables(std::uint32_t mask) {
    vp6::FillDspTable(vp6, mask);
    picture::FillBgraRoutines(picture, mask);
  }
};

const LevelTables& TablesAt(std::uint32_t mask) {
  static std::map<std::uint32_t, LevelTables> tables;
  auto it = tables.find(mask);
  if (it == tables.end()) it = tables.emplace(mask, LevelTables(mask)).first;
  return it->second;
}

template <typename Fn>
std::uintptr_t Address(Fn fn) {
  return reinterpret_cast<std::uintptr_t>(fn);
}

// Every entry of the tables by name, with the routine it holds.
std::vector<std::pair<std::string, std::uintptr_t>> Entries(const LevelTables& t) {
  std::vector<std::pair<std::string, std::uintptr_t>> out;
#define VP6_ENTRY(name) out.emplace_back(#name, Address(t.vp6.name))
  VP6_ENTRY(predictionFilter);
  VP6_ENTRY(predictionWindow);
  VP6_ENTRY(predictionWindowBlock);
  VP6_ENTRY(predictionWindowMacroblock);
  VP6_ENTRY(predictionWindowPair);
  VP6_ENTRY(predictionWindowBlockPair);
  VP6_ENTRY(copyBlock8Prediction);
  VP6_ENTRY(predictionFilterAdd);
  VP6_ENTRY(predictionFilterAdd16);
  VP6_ENTRY(predictionFilterAddPair);
  VP6_ENTRY(blockVariance);
  for (int s = 0; s < vp6::kTransformSelectorCount; ++s) {
    out.emplace_back("inverseTransform[" + std::to_string(s) + "]", Address(t.vp6.inverseTransform[s]));
  }
  VP6_ENTRY(copyAdd);
  VP6_ENTRY(copyAdd16);
  VP6_ENTRY(predictionAdd);
  VP6_ENTRY(intraStore);
  VP6_ENTRY(buildBoundTable);
  VP6_ENTRY(deblockRow4);
  VP6_ENTRY(edgeFilterStep);
  VP6_ENTRY(deringRow);
#undef VP6_ENTRY
  out.emplace_back("bgraConvert", Address(t.picture.convert));
  out.emplace_back("bgraConvertWithAlpha", Address(t.picture.convertWithAlpha));
  return out;
}

// The available level below one.
std::uint32_t MaskBelow(std::uint32_t mask) {
  std::uint32_t below = 0;
  for (const common::CpuLevel& level : common::AvailableCpuLevels()) {
    if (level.mask == mask) break;
    below = level.mask;
  }
  return below;
}

// Names of the entries a level replaces relative to the available level below it.
std::set<std::string> ReplacedEntriesAt(std::uint32_t mask) {
  const auto below = Entries(TablesAt(MaskBelow(mask)));
  const auto at = Entries(TablesAt(mask));
  std::set<std::string> replaced;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (at[i].second != below[i].second) replaced.insert(at[i].first);
  }
  return replaced;
}

std::set<std::string> ReplacedEntries() { return ReplacedEntriesAt(gLevel.mask); }

// The levels above the reference that replace anything (a level without routines of its own
// has nothing to check).
std::vector<common::CpuLevel> LevelsWithRoutines() {
  std::vector<common::CpuLevel> out;
  for (const common::CpuLevel& level : common::AvailableCpuLevels()) {
    if (level.mask != 0 && !ReplacedEntriesAt(level.mask).empty()) out.push_back(level);
  }
  return out;
}

}  // namespace

void DspCheck::SetUp() { gLevel = GetParam(); }

const vp6::DspTable& Ref() { return TablesAt(0).vp6; }
const vp6::DspTable& Fast() { return TablesAt(gLevel.mask).vp6; }
const picture::BgraRoutines& PictureRef() { return TablesAt(0).picture; }
const picture::BgraRoutines& PictureFast() { return TablesAt(gLevel.mask).picture; }
std::string_view LevelName() { return gLevel.name; }

bool LevelReplaces(std::string_view entry) { return ReplacedEntries().count(std::string(entry)) != 0; }

bool LevelReplacesAny(std::initializer_list<std::string_view> entries) {
  const std::set<std::string> replaced = ReplacedEntries();
  for (std::string_view entry : entries) {
    if (replaced.count(std::string(entry)) != 0) return true;
  }
  return false;
}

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
  std::printf("[ timing ] %-28s ref %8.1f ns   %-6.*s %8.1f ns   x%.2f\n", name.c_str(), refNs,
              static_cast<int>(gLevel.name.size()), gLevel.name.data(), fastNs, fastNs > 0 ? refNs / fastNs : 0.0);
}

// Every entry that the level under test replaces must have a check; a replaced
// inverseTransform[s] counts as covered when "inverseTransform[s]" is registered.
TEST_P(DspCheck, EveryReplacedEntryIsChecked) {
  for (const std::string& name : ReplacedEntries()) {
    EXPECT_TRUE(CheckedEntries().count(name) != 0) << name << " has a " << LevelName() << " version but no check";
  }
}

TEST(DspCheckLevels, ReferenceLevelIsComplete) {
  for (const auto& [name, routine] : Entries(TablesAt(0))) EXPECT_NE(routine, 0u) << name;
}

TEST(DspCheckLevels, EveryLevelFillsEveryEntry) {
  for (const common::CpuLevel& level : common::AvailableCpuLevels()) {
    for (const auto& [name, routine] : Entries(TablesAt(level.mask)))
      EXPECT_NE(routine, 0u) << level.name << " " << name;
  }
}

#if FLVIMPORT_SIMD_X86 && (defined(__x86_64__) || defined(__i386__))
// The SSE2 level exists on every x86 machine this builds for, and it has routines of its own:
// a checker that silently found no level above the reference would check nothing.
TEST(DspCheckLevels, Sse2LevelReplacesRoutines) {
  ASSERT_GE(common::AvailableCpuLevels().size(), 2u);
  EXPECT_EQ(common::AvailableCpuLevels()[1].mask, common::kCpuSse2);
  EXPECT_FALSE(ReplacedEntriesAt(common::kCpuSse2).empty());
}
#endif

INSTANTIATE_TEST_SUITE_P(Levels, DspCheck, ::testing::ValuesIn(LevelsWithRoutines()), cputest::LevelTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DspCheck);

TEST(DspCheckGuards, GuardsCatchWritesJustOutsideTheBuffer) {
  Guarded<uint8_t> before(16), after(16), inside(16);
  before.data()[-1] = 0;
  after.data()[16] = 0;
  inside.data()[15] = 0;
  EXPECT_FALSE(before.GuardsIntact());
  EXPECT_FALSE(after.GuardsIntact());
  EXPECT_TRUE(inside.GuardsIntact());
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
