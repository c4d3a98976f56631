#include <windows.h>

// The library's attach and detach notifications. The C runtime's DLL entry runs this library's
// static construction on process attach just before calling DllMain, and its static destruction
// on process detach just after: that is where the module reference is taken (Vex::Module::Create
// with this library's module handle) and released. The routine is linked only into DLLs; an
// executable never calls DllMain.
//
// Thread attach and detach do nothing here. They are not switched off with
// DisableThreadLibraryCalls: the statically linked runtime (threads, thread-local data) still
// needs them, as its own thread callbacks.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;  // attaching always succeeds
}
