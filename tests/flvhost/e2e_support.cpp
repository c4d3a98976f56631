#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace flvhost_e2e {

std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "flvhost_e2e" / (std::string(info->test_suite_name()) + "." + info->name());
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
  // ctest runs tests in parallel processes: name the output files after the test.
  static int serial = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string base = ::testing::TempDir() + "flvhost_run_" + info->test_suite_name() + "." + info->name() +
                           "_" + std::to_string(++serial);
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
