#pragma once
// The routine table of the CPU level a test program runs at (--cpu, see dsp_gtest_main.cpp).
#include "common/cpu.h"
#include "vp6/dsp_table.h"

namespace vp6test {

inline const vp6::DspTable& Dsp() { return *vp6::DspTableFor(common::CpuFlags()); }

}  // namespace vp6test
