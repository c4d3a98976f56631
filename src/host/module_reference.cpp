#include "host/module_reference.h"

#include <atomic>

#include "platform/module.h"

namespace host {
namespace {

// Taken at load (static construction of the library), released by the first of Shutdown,
// unload or process exit (static destruction).
class LibraryModuleReference {
 public:
  LibraryModuleReference() {
    Vex::ModuleReference created;
    if (Vex::Module::Create(platform::CurrentModuleHandle(), created)) {
      object_ = created.object;
      count_.store(created.count);
    }
  }
  ~LibraryModuleReference() { Release(); }

  // Takes the reference out of the library's variable; only the first caller finds it.
  void Release() {
    Vex::ModuleReference copy{count_.exchange(nullptr), object_};
    Vex::ReleaseModuleReference(copy);
  }

  std::int32_t Count() const {
    const auto* count = count_.load();
    return count != nullptr ? static_cast<std::int32_t>(count->load()) : -1;
  }

 private:
  std::atomic<std::atomic<std::uint32_t>*> count_{nullptr};
  Vex::Module* object_ = nullptr;  // set once at load
};

LibraryModuleReference g_moduleReference;

}  // namespace

void ReleaseModuleReference() { g_moduleReference.Release(); }
std::int32_t ModuleReferenceCount() { return g_moduleReference.Count(); }

}  // namespace host
