#pragma once
// The reference a loaded library holds on the host's foundation-library module, and the
// module handle of the library itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

namespace Vex {

using ModuleHandle = void*;

namespace Allocator {
// Raw blocks of the foundation library; Dispose takes the size that New was given.
void* New(std::size_t size);
void Dispose(void* block, std::size_t size);
}  // namespace Allocator

class Module;

// A shared reference: the module's 32-bit reference count and the module object.
struct ModuleReference {
  std::atomic<std::uint32_t>* count = nullptr;
  Module* object = nullptr;
};

class Module {
 public:
  explicit Module(ModuleHandle handle) : handle_(handle) {}
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  ModuleHandle Handle() const { return handle_; }

  // Makes a module object for `handle` and stores the first reference to it (count 1) in
  // `reference`. Answers false, with `reference` empty, when memory runs out.
  static bool Create(ModuleHandle handle, ModuleReference& reference);

 private:
  ModuleHandle handle_;
};

// Drops one reference: decrements the count atomically; at 0 destroys the module object and
// frees the count. An empty reference is ignored. The reference is emptied.
void ReleaseModuleReference(ModuleReference& reference);

}  // namespace Vex

namespace platform {

// The handle of the loaded library (or executable) that contains this code.
Vex::ModuleHandle CurrentModuleHandle();

// The name of a class as people write it, e.g. "class FlvClipReader::FlvClipReader".
std::string ClassTypeName(const std::type_info& type);

}  // namespace platform
