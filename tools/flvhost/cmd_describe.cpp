// flvhost describe: what the plug-in says about itself and the file types it reads.
#include <cstdio>

#include "commands.h"

namespace flvhost {
namespace {

// Turns a 32-bit code into four characters, highest byte first: 0x41424344 gives "ABCD". Bytes
// outside printable ASCII become '?', so 0x41424301 gives "ABC?" and different codes can share one
// text.
std::string TypeCodeText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    // Bytes from 0x80 up fail this test whether char is signed (they are negative, below 32) or
    // unsigned (they are above 126).
    text += (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

// Needs only the plug-in and opens no clip. The answer to DescribePlugin is printed but does not
// affect the exit code: once the plug-in is loaded, the command ends with kExitOk.
int RunDescribe(const GlobalOptions& global, bool json) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  const PluginDescription description = host->Describe();
  if (json) {
    nlohmann::json j;
    j["plugin"] = global.pluginPath;
    j["describe_result"] = description.describeResult;
    // Set to an array explicitly, so a plug-in without file types yields [] and not null, which an
    // untouched JSON value would print.
    j["file_types"] = nlohmann::json::array();
    for (const auto& type : description.fileTypes)
      j["file_types"].push_back({{"type_code", TypeCodeText(type.typeCode)},
                                 {"flags", type.flags},
                                 {"name", type.name},
                                 {"short_name", type.shortName},
                                 {"extension", type.extension}});
    // Returning right after this keeps the text report out of the output, so standard output holds
    // one JSON document.
    std::printf("%s\n", j.dump(2).c_str());
    return kExitOk;
  }
  std::printf("plug-in: %s\n", global.pluginPath.c_str());
  // 400 is the plug-in's fixed answer to DescribePlugin: it loaded, its entry runs and it described itself.
  std::printf("  DescribePlugin answered %d%s\n", description.describeResult,
              description.describeResult == 400 ? ": the plug-in loaded and described itself"
                                                : ": not the plug-in's usual answer (400)");
  std::printf("  it reads %s:\n",
              Counted(static_cast<std::int64_t>(description.fileTypes.size()), "file type").c_str());
  for (std::size_t i = 0; i < description.fileTypes.size(); ++i) {
    const auto& type = description.fileTypes[i];
    // The code is printed in hex next to its text because the text alone is ambiguous once a byte
    // has become '?'.
    std::printf("  file type %zu: \"%s\" (0x%08X), flags 0x%X, name \"%s\", short name \"%s\", extension \"%s\"\n", i,
                TypeCodeText(type.typeCode).c_str(), type.typeCode, type.flags, type.name.c_str(),
                type.shortName.c_str(), type.extension.c_str());
    std::printf(
        "    files named *.%s, shown to users as \"%s\"; the type code and flags go to the host as they "
        "are\n",
        type.extension.c_str(), type.name.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddDescribeCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  // A lone flag still needs shared ownership: the parser writes through the reference given to
  // add_flag, and the stored runner reads the value later.
  auto json = std::make_shared<bool>(false);
  CLI::App* describe = app.add_subcommand("describe", "Show the plug-in's own description and its file types");
  describe->add_flag("--json", *json, "Print JSON");
  describe->footer(kDecoderFooter);
  describe->callback([&global, &run, json] { run = [&global, json] { return RunDescribe(global, *json); }; });
}

}  // namespace flvhost
