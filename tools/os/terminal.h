#pragma once
// Whether one of the standard streams is connected to a terminal (used by the command-line tools to
// decide whether to draw progress bars).

namespace toolos {

enum class StandardStream { Output, Error };

bool IsTerminal(StandardStream stream);

}  // namespace toolos
