#include <windows.h>

#include <string>

#include "os/process.h"
#include "platform/strings.h"

namespace toolos {

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// Appends one argument as the C runtime's command-line parser reads it back: quoted when it is
// empty or holds a blank or a quote; backslashes are doubled only before a quote.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A handle the child inherits: an output file (created or truncated) or the null device for input.
HANDLE OpenInheritable(const std::wstring& path, bool output) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (IsValid()) ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

int RunProcess(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath) {
  if (argv.empty()) return -1;
  const std::wstring program = Wide(argv[0]);
  std::wstring commandLine;
  for (const std::string& argument : argv) AppendArgument(commandLine, Wide(argument));

  const ScopedHandle input(OpenInheritable(L"NUL", false));
  const ScopedHandle output(OpenInheritable(Wide(stdoutPath), true));
  const ScopedHandle error(OpenInheritable(Wide(stderrPath), true));
  if (!input.IsValid() || !output.IsValid() || !error.IsValid()) return -1;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = output.Get();
  startup.hStdError = error.Get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return -1;
  }
  const ScopedHandle child(process.hProcess);
  ::CloseHandle(process.hThread);
  DWORD exitCode = 0;
  if (::WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(child.Get(), &exitCode)) {
    return -1;
  }
  // A program ended by an exception (an access violation, say) answers its NTSTATUS error code.
  return exitCode >= 0xC0000000u ? -1 : static_cast<int>(exitCode);
}

}  // namespace toolos
