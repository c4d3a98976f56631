#pragma once
// Monotonic high-resolution counter. Only differences of readings mean anything;
// elapsed seconds = (t1 - t0) / PerformanceCounterFrequency().
#include <cstdint>

namespace platform {

std::uint64_t ReadPerformanceCounter();
std::uint64_t PerformanceCounterFrequency();

}  // namespace platform
