// flvhost: loads the FLV importer plug-in the way the host application does and shows what it delivers.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "flvimport_version.h"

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
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return run ? run() : kExitOk;
}
