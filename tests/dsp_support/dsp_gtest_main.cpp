// Shared GoogleTest main for decoder tests: fills the routine table at the
// level named by --cpu=ref, --cpu=sse2 or --cpu=avx2 (default: the best the
// processor runs, the level the decoder itself uses) before any test runs,
// so that a test program can be registered once with each level (a level the
// processor lacks skips every test):
//
//   target_link_libraries(my_tests PRIVATE vp6_test_main)
//   gtest_discover_tests(my_tests EXTRA_ARGS --cpu=ref TEST_SUFFIX .ref)
//   gtest_discover_tests(my_tests EXTRA_ARGS --cpu=sse2 TEST_SUFFIX .sse2)
//   gtest_discover_tests(my_tests EXTRA_ARGS --cpu=avx2 TEST_SUFFIX .avx2)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/cpu.h"
#include "vp6/output/dsp_table.h"

namespace {

class LevelUnavailable : public testing::Environment {
 public:
  void SetUp() override { GTEST_SKIP() << "this processor does not run the level asked for"; }
};

}  // namespace

int main(int argc, char** argv) {
  vp6::DspLevel level = vp6::BestDspLevel();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool isCpu = false;
    if (arg.starts_with("--cpu=")) {
      value = arg.substr(6);
      isCpu = true;
    } else if (arg == "--cpu" && i + 1 < argc) {
      value = argv[++i];
      isCpu = true;
    }
    if (!isCpu) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string name(value);
    if (!vp6::ParseDspLevel(name.c_str(), level)) {
      std::fprintf(stderr, "unknown --cpu level '%s' (use ref, sse2 or avx2)\n", name.c_str());
      return 2;
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  const bool unavailable = level > vp6::BestDspLevel();
  // Decoders built from now on pick their BGRA routines from the process mask.
  common::SetCpuMask(vp6::DspLevelCpuMask(level));
  vp6::InitDspTables(level);
  testing::InitGoogleTest(&argc, argv);
  if (unavailable) testing::AddGlobalTestEnvironment(new LevelUnavailable);
  return RUN_ALL_TESTS();
}
