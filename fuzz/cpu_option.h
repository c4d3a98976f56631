#pragma once
// --cpu=LEVEL (or -cpu=LEVEL) among a fuzz target's arguments limits the CPU
// flags of every decoder the target creates (common/cpu.h level names). The
// argument is taken out of argv so that libFuzzer does not see it; an unknown
// level stops the run.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/cpu.h"

namespace fuzzsupport {

inline void TakeCpuOption(int* argc, char*** argv) {
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    std::string_view arg = (*argv)[i];
    if (i > 0 && (arg.starts_with("--cpu=") || arg.starts_with("-cpu="))) {
      const std::string_view name = arg.substr(arg.find('=') + 1);
      const auto mask = common::ParseCpuLevel(name);
      if (!mask) {
        std::fprintf(stderr, "unknown --cpu level '%.*s' (use %.*s)\n", static_cast<int>(name.size()), name.data(),
                     static_cast<int>(common::CpuLevelNames().size()), common::CpuLevelNames().data());
        std::exit(2);
      }
      common::SetCpuMask(*mask);
      continue;
    }
    (*argv)[kept++] = (*argv)[i];
  }
  (*argv)[kept] = nullptr;
  *argc = kept;
}

}  // namespace fuzzsupport
