#pragma once
// Runs a program and waits for it (used by the end-to-end tests of the command-line tools).
#include <string>
#include <vector>

namespace toolos {

// Runs argv[0] with the arguments argv[1..], standard output and standard error written to the given
// files (standard input empty). Answers the program's exit code, or -1 when it could not be started or
// did not exit normally.
int RunProcess(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);

}  // namespace toolos
