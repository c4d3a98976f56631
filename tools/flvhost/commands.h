#pragma once
// The subcommands of flvhost. Each adds itself to the command line and, when chosen, runs with the
// options parsed into its own record and answers the process exit code.
#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_session.h"
#include "image.h"

namespace flvhost {

// Exit codes: 0 success; 1 the plug-in answered a failure for a file (or a file is not usable, e.g. an
// index past its last frame); 2 an output could not be written; 3 the plug-in could not be loaded;
// 64 a mistake on the command line (one line on standard error, nothing run).
enum ExitCode : int { kExitOk = 0, kExitFileFailed = 1, kExitOutputFailed = 2, kExitNoPlugin = 3, kExitUsage = 64 };

struct GlobalOptions {
  std::string pluginPath;
};

// Where each subcommand stores the function that runs it.
using CommandRunner = std::function<int()>;

void AddInfoCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);
void AddFramesCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);
void AddContactSheetCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);
void AddAudioCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);
void AddBenchCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);
void AddDescribeCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run);

// --- shared by the commands ---

// A check for whole-number options: "must be a whole number of at least MINIMUM (WHAT)".
CLI::Validator AtLeast(std::int64_t minimum, const std::string& what);

// The footer of every --help: where raw decoder output comes from.
extern const char* const kDecoderFooter;

// "flvhost: FILE: OPERATION answered CODE: MEANING" on standard error.
void ReportPluginFailure(const std::string& file, std::string_view operation, int result);
// "flvhost: FILE: WHAT" on standard error.
void ReportFileProblem(const std::string& file, std::string_view what);

// Loads the plug-in; prints the reason and answers nullptr on failure.
std::unique_ptr<PluginHost> LoadPluginOrReport(const GlobalOptions& global);

// A file opened through the plug-in with its stream information.
struct OpenedClip {
  std::unique_ptr<ClipSession> session;
  StreamInfo info;
};

// OpenFile and GetFileInfo; reports the failure and answers nothing when either fails.
std::optional<OpenedClip> OpenClip(PluginHost& host, const std::string& path);
// As OpenClip, and also reports a file without video.
std::optional<OpenedClip> OpenVideoClip(PluginHost& host, const std::string& path);

// Requests the frame at `ticks` and converts it into a top-down RGB or RGBA image; reports a failure.
std::optional<Image> ReadFrameImage(ClipSession& session, const std::string& path, std::int64_t ticks, AlphaForm alpha);

}  // namespace flvhost
