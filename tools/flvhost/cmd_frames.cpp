// flvhost frames FILE --out DIR (--at TIME... | --index N... | --every K | --all): pictures as PNG files.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "platform/terminal.h"
#include "png_io.h"
#include "progress.h"
#include "time_text.h"

namespace flvhost {
namespace {

struct FramesOptions {
  std::string file;
  std::string outDir;
  std::vector<std::string> times;
  std::vector<std::int64_t> indices;
  std::int64_t every = 0;
  bool all = false;
  std::string prefix = "frame";
};

struct FrameRequest {
  std::int64_t index;  // frame number at the reported rate, used in the file name
  std::int64_t ticks;  // host time of the request
};

std::string FrameFileName(const FramesOptions& options, std::int64_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "_%06lld.png", static_cast<long long>(index));
  return (std::filesystem::path(options.outDir) / (options.prefix + name)).string();
}

// The frames asked for, in order; nothing (after a message) when one lies outside the file.
std::optional<std::vector<FrameRequest>> PlanRequests(const FramesOptions& options, const OpenedClip& clip) {
  const std::int64_t frameCount = clip.info.FrameCount();
  std::vector<FrameRequest> requests;
  for (const std::string& text : options.times) {
    const auto seconds = ParseTime(text);
    if (!seconds) {
      ReportFileProblem(options.file, "cannot read the time \"" + text + "\" (use seconds, M:SS.s or H:MM:SS.s)");
      return std::nullopt;
    }
    if (*seconds >= clip.info.VideoSeconds()) {
      ReportFileProblem(options.file, "time " + text + " lies beyond the video's end (" +
                                          FormatTime(clip.info.VideoSeconds()) + ")");
      return std::nullopt;
    }
    const auto index = std::min<std::int64_t>(frameCount - 1, std::llround(*seconds * clip.info.FrameRate()));
    requests.push_back({index, clip.session->SecondsToTicks(*seconds)});
  }
  std::vector<std::int64_t> indices = options.indices;
  if (options.all || options.every > 0) {
    const std::int64_t step = options.all ? 1 : options.every;
    for (std::int64_t i = 0; i < frameCount; i += step) indices.push_back(i);
  }
  for (const std::int64_t index : indices) {
    if (index < 0 || index >= frameCount) {
      ReportFileProblem(options.file, "frame " + std::to_string(index) + " does not exist (the file has " +
                                          std::to_string(frameCount) + " frames)");
      return std::nullopt;
    }
    requests.push_back({index, clip.session->FrameTicks(index, clip.info)});
  }
  return requests;
}

int RunFrames(const GlobalOptions& global, const FramesOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  auto clip = OpenVideoClip(*host, options.file);
  if (!clip) return kExitFileFailed;
  const auto requests = PlanRequests(options, *clip);
  if (!requests) return kExitFileFailed;
  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  if (ec) {
    ReportFileProblem(options.outDir, "cannot create the folder: " + ec.message());
    return kExitOutputFailed;
  }
  ProgressBar progress(stderr, platform::IsTerminal(platform::StandardStream::Error) && requests->size() > 1,
                       "frames", static_cast<std::int64_t>(requests->size()));
  std::int64_t done = 0;
  for (const FrameRequest& request : *requests) {
    const auto image = ReadFrameImage(*clip->session, options.file, request.ticks, clip->info.alpha);
    if (!image) return kExitFileFailed;
    const std::string out = FrameFileName(options, request.index);
    std::string error;
    if (!WritePng(out, *image, &error)) {
      ReportFileProblem(out, "cannot write the PNG: " + error);
      return kExitOutputFailed;
    }
    progress.Update(++done);
  }
  progress.Finish();
  std::printf("%lld frame%s written to %s\n", static_cast<long long>(done), done == 1 ? "" : "s",
              options.outDir.c_str());
  return kExitOk;
}

}  // namespace

void AddFramesCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  auto options = std::make_shared<FramesOptions>();
  CLI::App* frames = app.add_subcommand(
      "frames", "Write video frames as PNG files (RGBA for VP6 with alpha, RGB otherwise)");
  frames->add_option("FILE", options->file, "FLV file")->required();
  frames->add_option("--out,-o", options->outDir, "Folder for the PNG files (created when missing)")->required();
  auto* at = frames->add_option("--at", options->times,
                                "Frame nearest to this time (seconds, M:SS.s or H:MM:SS.s); may be repeated");
  auto* index = frames->add_option("--index", options->indices,
                                   "Frame number N (the time N / frame rate); may be repeated");
  auto* every = frames->add_option("--every", options->every, "Every K-th frame from the first")
                    ->check(CLI::PositiveNumber);
  auto* all = frames->add_flag("--all", options->all, "Every frame");
  frames->add_option("--prefix", options->prefix, "File names are PREFIX_NNNNNN.png")->capture_default_str();
  every->excludes(all);
  at->excludes(every)->excludes(all);
  index->excludes(every)->excludes(all);
  frames->footer(kDecoderFooter);
  frames->callback([&global, &run, options] {
    if (options->times.empty() && options->indices.empty() && options->every == 0 && !options->all)
      throw CLI::RequiredError("one of --at, --index, --every or --all");
    run = [&global, options] { return RunFrames(global, *options); };
  });
}

}  // namespace flvhost
