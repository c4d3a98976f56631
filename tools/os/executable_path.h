#pragma once
// Where the running program's file is: installed tools find their companions relative to it.
#include <string>

namespace toolos {

// The absolute UTF-8 path of the running executable, or an empty string when the system does not
// tell it.
std::string ExecutablePath();

}  // namespace toolos
