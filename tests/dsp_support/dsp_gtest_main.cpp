// Shared GoogleTest main for decoder tests: limits the process's CPU flags to
// the level named by --cpu=<level> (common/cpu.h names; default: every flag
// the machine has) before any test runs, so that decoders and routine tables
// the tests create use that level's routines. A test program is registered
// once per level (FLVIMPORT_CPU_TEST_LEVELS, cmake/simd.cmake):
//
//   target_link_libraries(my_tests PRIVATE vp6_test_main)
//   flvimport_discover_tests_per_cpu_level(my_tests)
//
// On a machine without the named level every test is reported as skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/cpu.h"

namespace {

class SkipEverything : public ::testing::Environment {
 public:
  explicit SkipEverything(std::string level) : level_(std::move(level)) {}
  void SetUp() override { GTEST_SKIP() << "this machine has no " << level_ << " level"; }

 private:
  std::string level_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string_view level;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--cpu=")) {
      level = arg.substr(6);
    } else if (arg == "--cpu" && i + 1 < argc) {
      level = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  testing::InitGoogleTest(&argc, argv);
  if (!level.empty()) {
    const auto mask = common::ParseCpuLevel(level);
    if (!mask) {
      std::fprintf(stderr, "unknown --cpu level '%.*s' (use %.*s)\n", static_cast<int>(level.size()), level.data(),
                   static_cast<int>(common::CpuLevelNames().size()), common::CpuLevelNames().data());
      return 2;
    }
    common::SetCpuMask(*mask);
    if ((*mask & common::DetectedCpuFlags()) != *mask) {
      testing::AddGlobalTestEnvironment(new SkipEverything(std::string(level)));
    }
  }
  return RUN_ALL_TESTS();
}
