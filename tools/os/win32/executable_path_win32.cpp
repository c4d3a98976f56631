#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/executable_path.h"
#include "platform/strings.h"

namespace toolos {

std::string ExecutablePath() {
  // GetModuleFileNameW fills the whole room when it had to cut the name; grow until it fits.
  for (DWORD room = 260; room <= 32768; room *= 2) {
    std::vector<wchar_t> buffer(room);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), room);
    if (length == 0) return {};
    if (length < room)
      return Vex::MakeStdString(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
  }
  return {};
}

}  // namespace toolos
