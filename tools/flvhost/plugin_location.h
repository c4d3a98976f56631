#pragma once
// Where flvhost finds the plug-in when no --plugin is given.
#include <string>

namespace flvhost {

// The installed plug-in, `relativeToExecutable` from the folder of `executablePath`, when that file
// exists; else the build tree's plug-in `builtPath` when that exists (flvhost run from the build
// tree); else the installed place again, so that the load error names where it should be. An
// empty `executablePath` (the system did not tell) leaves only `builtPath`.
std::string ChoosePluginPath(const std::string& executablePath, const std::string& relativeToExecutable,
                             const std::string& builtPath);

}  // namespace flvhost
