/*
 * Holds one dlopen handle per object; Load releases the previous library first, so a failed load
 * leaves none.
 */
#include <dlfcn.h>

#include "os/dynamic_library.h"

namespace toolos {

DynamicLibrary::~DynamicLibrary() { Unload(); }

bool DynamicLibrary::Load(const std::string& path) {
  Unload();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message when read, so the single result is kept.
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : "cannot load " + path;
    return false;
  }
  error_.clear();
  return true;
}

void* DynamicLibrary::FindSymbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace toolos
