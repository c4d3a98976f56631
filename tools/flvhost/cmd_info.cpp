// flvhost info FILE...: the stream information the plug-in reports.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "file_facts.h"

namespace flvhost {
namespace {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

int RunInfo(const GlobalOptions& global, const InfoOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  int exitCode = kExitOk;
  nlohmann::json all = nlohmann::json::array();
  for (const std::string& path : options.files) {
    auto clip = OpenClip(*host, path);
    if (!clip) {
      exitCode = kExitFileFailed;
      continue;
    }
    // A file cut short imports what it holds; say where it ends.
    const FileFacts facts = InspectFile(path);
    if (options.json) {
      nlohmann::json j = StreamInfoJson(path, clip->info);
      if (facts.cut) j["cut_short_at_byte"] = facts.size;
      all.push_back(j);
    } else {
      std::string text = StreamInfoText(path, clip->info);
      if (facts.cut) text += "  note: " + CutShortText(facts) + "\n";
      std::fputs(text.c_str(), stdout);
    }
  }
  // One FILE argument gives one object, several an array (of the files that could be read).
  if (options.json && !all.empty()) std::cout << (options.files.size() == 1 ? all[0] : all).dump(2) << "\n";
  return exitCode;
}

}  // namespace

void AddInfoCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Show the streams the plug-in reports for each file");
  info->add_option("FILE", options->files, "FLV files")->required();
  info->add_flag("--json", options->json,
                 "Print JSON: one object for one file, an array of objects for several (keys width, height, "
                 "r_frame_rate, nb_frames, duration, sample_rate, channels, nb_samples, ...)");
  info->footer(kDecoderFooter);
  info->callback([&global, &run, options] { run = [&global, options] { return RunInfo(global, *options); }; });
}

}  // namespace flvhost
