#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "os/open_files.h"

namespace toolos {

bool IsFileHeldOpen(const std::string& utf8Path) {
  // Each entry of /proc/self/fd is a link to what one descriptor holds.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    const auto target = std::filesystem::read_symlink(entry.path(), ignored);
    if (!ignored && std::filesystem::equivalent(target, utf8Path, ignored) && !ignored) return true;
  }
  return false;
}

}  // namespace toolos
