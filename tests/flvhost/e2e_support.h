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

// A fresh folder for the current test, inside a folder of this test process's own under the test temp
// folder (removed at the end when every test passed).
std::string TestFolder();

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::string& path);

// The folder of real FLV files, or "" when it is absent.
std::string SamplesFolder();

}  // namespace flvhost_e2e
