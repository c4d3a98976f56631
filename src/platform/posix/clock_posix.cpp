/*
 * Serves the performance counter from the monotonic clock in nanoseconds, which makes the
 * frequency a constant.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

std::uint64_t ReadPerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened before multiplying; 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t PerformanceCounterFrequency() { return 1000000000u; }

}  // namespace platform
