// flvhost: loads the FLV importer plug-in the way the host application does and shows what it delivers.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "commands.h"
#include "flvimport_version.h"

namespace {

// The first argument that is neither an option nor the value of --plugin: the command's name.
std::string CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin") {
      ++i;
    } else if (arg.empty() || arg[0] != '-') {
      return arg;
    }
  }
  return "";
}

// One line for a command-line mistake, naming an unknown command, and the usage exit code.
int ReportUsageError(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  std::string message = error.what();
  const std::string word = CommandWord(argc, argv);
  std::string commands;
  bool known = false;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands += (commands.empty() ? "" : ", ") + command->get_name();
    known = known || command->get_name() == word;
  }
  if (!word.empty() && !known) {
    message = "unknown command \"" + word + "\"";
  } else if (word.empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
             message.find("subcommand") != std::string::npos) {
    message = "no command given";
  }
  if (message.find("command") != std::string::npos) message += " (commands: " + commands + ")";
  const std::string help = known ? "flvhost " + word + " --help" : "flvhost --help";
  std::fprintf(stderr, "flvhost: %s; see %s\n", message.c_str(), help.c_str());
  return flvhost::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flvhost;
  GlobalOptions global;
  global.pluginPath = DefaultPluginPath();
  CommandRunner run;

  CLI::App app{"flvhost " FLVIMPORT_VERSION ": run the FLV importer plug-in outside the host application"};
  // Options start with '-' on every system (CLI11 also takes '/' on Windows), so an
  // absolute path such as /tmp/clip.flv stays a file name.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "flvhost " FLVIMPORT_VERSION);
  app.set_help_all_flag("--help-all", "Show the help of every command");
  app.add_option("--plugin", global.pluginPath, "The plug-in library to load")->capture_default_str();
  app.require_subcommand(1);
  app.footer(kDecoderFooter);
  AddInfoCommand(app, global, run);
  AddFramesCommand(app, global, run);
  AddContactSheetCommand(app, global, run);
  AddAudioCommand(app, global, run);
  AddBenchCommand(app, global, run);
  AddDescribeCommand(app, global, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return ReportUsageError(app, e, argc, argv);
  }
  return run ? run() : kExitOk;
}
