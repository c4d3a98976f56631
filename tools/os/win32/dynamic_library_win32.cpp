/*
 * Holds one module handle per object; Load frees the previous library first and turns a failure
 * into readable text through DescribeError.
 */
#include <windows.h>

#include <string>

#include "os/dynamic_library.h"
#include "platform/strings.h"

namespace toolos {

namespace {
std::string DescribeError(DWORD code, const std::string& path) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree releases it after the copy.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "cannot load " + path + " (error " + std::to_string(code) + ")";
  if (length != 0 && text != nullptr) {
    std::u16string_view reason(reinterpret_cast<const char16_t*>(text), length);
    // System messages usually end in a line break, which would split the error line.
    while (!reason.empty() && (reason.back() == u'\r' || reason.back() == u'\n' || reason.back() == u' ')) {
      reason.remove_suffix(1);
    }
    message += ": " + Vex::MakeStdString(reason);
  }
  ::LocalFree(text);
  return message;
}
}  // namespace

DynamicLibrary::~DynamicLibrary() { Unload(); }

bool DynamicLibrary::Load(const std::string& path) {
  Unload();
  const std::u16string widePath = platform::Utf8ToUtf16(path);
  handle_ = ::LoadLibraryW(reinterpret_cast<const wchar_t*>(widePath.c_str()));
  if (handle_ == nullptr) {
    // The error code is fetched before DescribeError runs, as its own system calls could overwrite
    // it.
    error_ = DescribeError(::GetLastError(), path);
    return false;
  }
  error_.clear();
  return true;
}

void* DynamicLibrary::FindSymbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Unload() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace toolos
