#pragma once
// Loading a plug-in library at run time (hosts and tests).
#include <string>

namespace toolos {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at a UTF-8 path; false (with Error()) on failure.
  bool Load(const std::string& path);
  // The address of an exported symbol, or null.
  void* FindSymbol(const char* name) const;
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace toolos
