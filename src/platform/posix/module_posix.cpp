/*
 * Finds the containing library by asking the dynamic loader which loaded image holds a function
 * defined here.
 */
#include <dlfcn.h>

#include "platform/module.h"

namespace platform {

namespace {
// Internal linkage ties the address to this image; a same-named function elsewhere cannot take its
// place.
void AddressInThisModule() {}
}  // namespace

Vex::ModuleHandle CurrentModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AddressInThisModule), &info) == 0) return nullptr;
  // This is the image's load address, not a handle from dlopen.
  return info.dli_fbase;
}

}  // namespace platform
