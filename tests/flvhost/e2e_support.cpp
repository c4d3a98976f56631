#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/process.h"

namespace flvhost_e2e {

namespace {

// This process's folder under the system's temporary folder. Every build and every checkout runs the
// same tests, often at the same time, so the folder is this process's own; it is removed when every
// test of the process passed and kept for a look otherwise.
class ProcessFolder : public ::testing::Environment {
 public:
  ProcessFolder()
      : path_(std::filesystem::path(::testing::TempDir()) / ("flvhost_e2e_" + std::to_string(::getpid()))) {}
  void TearDown() override {
    std::error_code ignored;
    if (::testing::UnitTest::GetInstance()->Passed()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Registered before the tests run; the test framework owns and tears down its environments.
ProcessFolder* const g_processFolder =
    static_cast<ProcessFolder*>(::testing::AddGlobalTestEnvironment(new ProcessFolder));

}  // namespace

std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder =
      g_processFolder->path() / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);  // text mode: the line ends of Windows programs read as "\n"
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

RunResult RunFlvhost(const std::vector<std::string>& args) {
  // The output files lie in this process's own folder: other test processes run at the same time.
  static int serial = 0;
  std::filesystem::create_directories(g_processFolder->path());
  const std::string base = (g_processFolder->path() / ("flvhost_run_" + std::to_string(++serial))).string();
  std::vector<std::string> argv = {FLVHOST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  result.exitCode = platform::RunProcess(argv, base + ".out", base + ".err");
  result.out = ReadText(base + ".out");
  result.err = ReadText(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return result;
}

std::string SamplesFolder() {
  const std::string folder = FLVIMPORT_SAMPLES_DIR;
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

}  // namespace flvhost_e2e
