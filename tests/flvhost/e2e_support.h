#pragma once
// Running the built flvhost from end-to-end tests, and the files they feed it.
#include <cstdint>
#include <string>
#include <vector>

namespace flvhost_e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs flvhost with the arguments (the built plug-in is its default).
RunResult RunFlvhost(const std::vector<std::string>& args);

// Runs flvhost with standard error on a pseudo-terminal (standard output to a file), as a user at a
// terminal sees it; `err` holds what the terminal received. Not available on Windows: exitCode stays -1.
RunResult RunFlvhostOnTerminal(const std::vector<std::string>& args);
inline constexpr bool kHaveTerminalRuns =
#ifdef _WIN32
    false;
#else
    true;
#endif

// A fresh folder for the current test, inside a folder of this test process's own under the test temp
// folder (removed at the end when every test passed).
std::string TestFolder();

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::string& path);

// The folder of real FLV files, or "" when it is absent.
std::string SamplesFolder();

}  // namespace flvhost_e2e
