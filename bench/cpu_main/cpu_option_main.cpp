// --cpu=LEVEL limits the process's CPU flags, and so the decoders' routines, to that level before
// the benchmarks run (default: the best this processor runs); every other argument goes to Google
// Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/cpu.h"

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cpu=", 6) == 0) {
      const auto mask = common::ParseCpuLevel(argv[i] + 6);
      if (!mask) {
        std::fprintf(stderr, "unknown --cpu level '%s' (use %s)\n", argv[i] + 6,
                     std::string(common::CpuLevelNames()).c_str());
        return 2;
      }
      common::SetCpuMask(*mask);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
