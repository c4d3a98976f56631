#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>

#include "platform/module.h"

namespace platform {

namespace {
void AddressInThisModule() {}
}  // namespace

Vex::ModuleHandle CurrentModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AddressInThisModule), &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::string ClassTypeName(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = "class ";
  name += (status == 0 && readable != nullptr) ? readable : type.name();
  std::free(readable);
  return name;
}

}  // namespace platform
