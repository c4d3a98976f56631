// Shared GoogleTest main for decoder tests: fills the routine table at the
// level named by --cpu=ref or --cpu=sse2 (default sse2, the level the
// decoder itself uses) before any test runs, so that a test program can be
// registered once with each level:
//
//   target_link_libraries(my_tests PRIVATE vp6_test_main)
//   gtest_discover_tests(my_tests EXTRA_ARGS --cpu=ref TEST_SUFFIX .ref)
//   gtest_discover_tests(my_tests EXTRA_ARGS --cpu=sse2 TEST_SUFFIX .sse2)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/cpu.h"
#include "vp6/output/dsp_table.h"

namespace {

bool ParseLevel(std::string_view name, vp6::DspLevel& level) {
  if (name == "ref") {
    level = vp6::DspLevel::Reference;
    return true;
  }
  if (name == "sse2") {
    level = vp6::DspLevel::Sse2;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  vp6::DspLevel level = vp6::DspLevel::Sse2;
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
    if (!ParseLevel(value, level)) {
      std::fprintf(stderr, "unknown --cpu level '%.*s' (use ref or sse2)\n", static_cast<int>(value.size()),
                   value.data());
      return 2;
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  // Decoders built from now on pick their BGRA routines from the process mask.
  if (level == vp6::DspLevel::Reference) common::SetCpuMask(0);
  vp6::InitDspTables(level);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
