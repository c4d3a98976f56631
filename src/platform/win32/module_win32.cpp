#include <windows.h>

#include "platform/module.h"

// The linker's symbol for the start of the image this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace platform {

// The image base is the module handle of the DLL (or executable) that contains this code: the
// handle DllMain is given.
Vex::ModuleHandle CurrentModuleHandle() { return &__ImageBase; }

}  // namespace platform
