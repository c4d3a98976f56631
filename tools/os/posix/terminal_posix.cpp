/*
 * Asks isatty about the descriptor behind the chosen stream.
 */
#include "os/terminal.h"

#include <unistd.h>

namespace toolos {

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace toolos
