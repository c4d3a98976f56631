#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#endif

#include "os/process.h"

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
  result.exitCode = toolos::RunProcess(argv, base + ".out", base + ".err");
  result.out = ReadText(base + ".out");
  result.err = ReadText(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return result;
}

RunResult RunFlvhostOnTerminal(const std::vector<std::string>& args) {
  RunResult result;
#ifndef _WIN32
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  // The slave side is opened before the child starts, so that it stays open until the child exits.
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return result;
  static int serial = 0;
  const std::string outPath = (g_processFolder->path() / ("flvhost_tty_" + std::to_string(++serial))).string();
  std::filesystem::create_directories(g_processFolder->path());
  std::vector<std::string> argv = {FLVHOST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave, 2);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(slave);
  // Read the terminal until the child has exited and closed it (reads then fail with EIO).
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(outPath);
  std::filesystem::remove(outPath);
#else
  (void)args;
#endif
  return result;
}

std::string SamplesFolder() {
  const std::string folder = FLVIMPORT_SAMPLES_DIR;
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

}  // namespace flvhost_e2e
