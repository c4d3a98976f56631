#pragma once
// CPU levels as GoogleTest parameters: printed by name, and test names such as ".../sse4_1".
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "common/cpu.h"

namespace common {

inline void PrintTo(const CpuLevel& level, std::ostream* os) { *os << level.name; }

}  // namespace common

namespace cputest {

inline std::string LevelTestName(const ::testing::TestParamInfo<common::CpuLevel>& info) {
  std::string name(info.param.name);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

}  // namespace cputest
