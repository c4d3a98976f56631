#pragma once
// The library's reference on the host's foundation-library module: taken when the library is
// loaded, released once by Shutdown, unload or process exit, whichever comes first.
#include <cstdint>

namespace host {

void ReleaseModuleReference();
// The current count, or -1 when the reference has been released (tests).
std::int32_t ModuleReferenceCount();

}  // namespace host
