#include <unistd.h>

#include <string>
#include <vector>

#include "os/executable_path.h"

namespace toolos {

std::string ExecutablePath() {
  // readlink does not say whether it cut the name; grow until the answer is shorter than the room.
  for (std::size_t room = 256; room <= 65536; room *= 2) {
    std::vector<char> buffer(room);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
  }
  return {};
}

}  // namespace toolos
