#pragma once
// Fault injection for the test build of the plug-in (FLVIMPORT_TEST_SEAM): lets host-level
// tests make the entry meet the exceptions its guards are there for. The product build
// compiles the hooks away.
#include <cstdint>

namespace host::seam {

enum class Fault : std::int32_t {
  None = 0,
  BadAlloc = 1,     // std::bad_alloc
  NonStandard = 2,  // an exception not derived from std::exception
};

enum class Where : std::int32_t {
  Dispatch = 0,        // inside the dispatcher guard, once the instance is known
  CreateInstance = 1,  // inside the creation guard
};

#if defined(FLVIMPORT_TEST_SEAM)
void Hit(Where where, std::int32_t selector);
#else
inline void Hit(Where, std::int32_t) {}
#endif

}  // namespace host::seam
