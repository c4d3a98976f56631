/*
 * Creates and releases the counted reference to a module object, and turns type information into
 * readable class names. The count and the object are separate allocations: Create makes both or
 * neither, and the release that drops the last reference frees both.
 */
#include "platform/module.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>

namespace Vex {

namespace Allocator {
// The nothrow form reports exhausted memory as null, which Create tests for.
void* New(std::size_t size) { return ::operator new(size, std::nothrow); }
void Dispose(void* block, std::size_t /*size*/) { ::operator delete(block); }
}  // namespace Allocator

Module::~Module() = default;

bool Module::Create(ModuleHandle handle, ModuleReference& reference) {
  reference = {};
  void* countBlock = Allocator::New(sizeof(std::atomic<std::uint32_t>));
  if (countBlock == nullptr) return false;
  auto* object = new (std::nothrow) Module(handle);
  if (object == nullptr) {
    // No counter has been constructed in the block yet, so the raw storage goes back without a
    // destructor call.
    Allocator::Dispose(countBlock, sizeof(std::atomic<std::uint32_t>));
    return false;
  }
  reference.count = new (countBlock) std::atomic<std::uint32_t>(1);
  reference.object = object;
  return true;
}

void ReleaseModuleReference(ModuleReference& reference) {
  // The caller's reference is emptied before anything is destroyed, so releasing the same
  // reference again does nothing.
  const ModuleReference copy = reference;
  reference = {};
  if (copy.count == nullptr) return;
  // fetch_sub answers the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes writes by earlier releasers visible before the delete.
  if (copy.count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete copy.object;
  copy.count->~atomic();
  Allocator::Dispose(copy.count, sizeof(std::atomic<std::uint32_t>));
}

}  // namespace Vex

namespace platform {

// GCC and Clang name types by the Itanium C++ ABI on every OS, so one demangler serves all.
std::string ClassTypeName(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = "class ";
  name += (status == 0 && readable != nullptr) ? readable : type.name();
  // The demangler allocates its result with malloc, so it must be freed with free; null after a
  // failure is harmless.
  std::free(readable);
  return name;
}

}  // namespace platform
