#include <windows.h>

#include "os/open_files.h"
#include "platform/strings.h"

namespace toolos {

bool IsFileHeldOpen(const std::string& utf8Path) {
  // An exclusive open (no sharing at all) fails while any other handle holds the file.
  const std::u16string path = platform::Utf8ToUtf16(utf8Path);
  const HANDLE exclusive = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (exclusive == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(exclusive);
  return false;
}

}  // namespace toolos
