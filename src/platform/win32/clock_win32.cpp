#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::uint64_t ReadPerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);  // cannot fail on Windows XP and later
  return static_cast<std::uint64_t>(now.QuadPart);
}

std::uint64_t PerformanceCounterFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);  // fixed at boot; never 0 on Windows XP and later
  return static_cast<std::uint64_t>(frequency.QuadPart);
}

}  // namespace platform
