/*
 * Picks one of two candidate plug-in paths by testing which is a regular file on disk; paths come
 * and go as UTF-8 strings.
 */
#include "plugin_location.h"

#include <filesystem>
#include <system_error>

namespace flvhost {

namespace {

std::filesystem::path FromUtf8(const std::string& text) {
  // The char8_t string makes the path constructor read the bytes as UTF-8, whatever the platform's
  // narrow encoding is.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsFile(const std::filesystem::path& path) {
  // With an error_code, a failed lookup counts as no file instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string ChoosePluginPath(const std::string& executablePath, const std::string& relativeToExecutable,
                             const std::string& builtPath) {
  if (executablePath.empty()) return builtPath;
  const std::filesystem::path installed =
      (FromUtf8(executablePath).parent_path() / FromUtf8(relativeToExecutable)).lexically_normal();
  if (IsFile(installed) || !IsFile(FromUtf8(builtPath))) return ToUtf8(installed);
  return builtPath;
}

}  // namespace flvhost
