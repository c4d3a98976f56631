// flvhost bench FILE: decoding speed as the host sees it, for sequential playback, random access, stepping
// backwards and repeated requests.
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "commands.h"
#include "os/terminal.h"
#include "progress.h"
#include "stats.h"

namespace flvhost {
namespace {

struct BenchOptions {
  std::string file;
  std::int64_t frames = 0;  // sequential requests; 0: every frame
  std::int64_t randomFrames = 100;
  std::int64_t backwardFrames = 300;  // backward steps from the last frame
  std::int64_t repeats = 50;          // frames asked for twice in a row
  std::uint32_t seed = 1;
  bool json = false;
};

// The post-processing level is chosen inside the plug-in from its own decode timing, and no host record or
// suite carries it out; say so instead of guessing.
constexpr const char* kPostProcessingNote =
    "not reported: the plug-in chooses the post-processing level from its own decode timing, and no host "
    "record or suite carries it out";

struct RunFigures {
  std::int64_t frames = 0;
  double seconds = 0;
  double medianMs = 0;
  double p95Ms = 0;
  double FramesPerSecond() const { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }
};

// Times each request of `indices` on an open clip, with a progress bar on a terminal (`label` null: none).
// Nothing (after a message) on a failure.
std::optional<RunFigures> TimeRequests(OpenedClip& clip, const std::string& path,
                                       const std::vector<std::int64_t>& indices, const char* label) {
  ProgressBar progress(stderr, label != nullptr && toolos::IsTerminal(toolos::StandardStream::Error),
                       label != nullptr ? label : "", static_cast<std::int64_t>(indices.size()));
  std::vector<double> ms;
  ms.reserve(indices.size());
  RunFigures figures;
  for (const std::int64_t index : indices) {
    const std::int64_t ticks = clip.session->FrameTicks(index, clip.info);
    const auto start = std::chrono::steady_clock::now();
    const int result = clip.session->ReadVideoFrame(ticks, nullptr);
    const auto end = std::chrono::steady_clock::now();
    if (result != 0) {
      ReportPluginFailure(path, "ReadVideoFrame", result);
      return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(end - start).count();
    figures.seconds += elapsed;
    ms.push_back(elapsed * 1000.0);
    progress.Update(static_cast<std::int64_t>(ms.size()));
  }
  progress.Finish();
  figures.frames = static_cast<std::int64_t>(indices.size());
  figures.medianMs = Median(ms);
  figures.p95Ms = Percentile(ms, 95.0);
  return figures;
}

// The same on a freshly opened file.
std::optional<RunFigures> TimeRequests(PluginHost& host, const std::string& path,
                                       const std::vector<std::int64_t>& indices, const char* label) {
  auto clip = OpenVideoClip(host, path);
  if (!clip) return std::nullopt;
  return TimeRequests(*clip, path, indices, label);
}

// Each frame of `indices` asked for twice in a row on the clip; the figures are those of the second requests.
std::optional<RunFigures> TimeRepeats(OpenedClip& clip, const std::string& path,
                                      const std::vector<std::int64_t>& indices) {
  ProgressBar progress(stderr, toolos::IsTerminal(toolos::StandardStream::Error), "repeated",
                       static_cast<std::int64_t>(indices.size()));
  std::vector<double> ms;
  RunFigures figures;
  for (const std::int64_t index : indices) {
    const auto first = TimeRequests(clip, path, {index}, nullptr);
    const auto second = first ? TimeRequests(clip, path, {index}, nullptr) : std::nullopt;
    if (!second) return std::nullopt;
    ms.push_back(second->medianMs);
    figures.seconds += second->seconds;
    progress.Update(static_cast<std::int64_t>(ms.size()));
  }
  progress.Finish();
  figures.frames = static_cast<std::int64_t>(ms.size());
  figures.medianMs = Median(ms);
  figures.p95Ms = Percentile(ms, 95.0);
  return figures;
}

// Waits until the plug-in's background checkpoint worker has nothing to do; false when the plug-in does not
// say, or it still works after a minute.
bool WaitForBackgroundIdle(PluginHost& host) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const int idle = host.BackgroundIdle();
    if (idle != 0) return idle == 1;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Random access on a newly opened file once the background worker is done with it: the requests for the first
// and the last frame (which hand the file to the worker and let the plug-in index all of it) and the wait are
// not timed. Nothing when the worker does not become idle.
std::optional<RunFigures> TimeRequestsAfterBackground(PluginHost& host, const std::string& path,
                                                      const std::vector<std::int64_t>& indices, std::int64_t frames,
                                                      bool* idle) {
  auto clip = OpenVideoClip(host, path);
  if (!clip) return std::nullopt;
  if (!TimeRequests(*clip, path, {0, frames - 1}, nullptr)) return std::nullopt;
  *idle = WaitForBackgroundIdle(host);
  if (!*idle) return RunFigures{};
  return TimeRequests(*clip, path, indices, "random, worker done");
}

nlohmann::json FiguresJson(const RunFigures& f) {
  return {{"frames", f.frames},
          {"seconds", f.seconds},
          {"fps", f.FramesPerSecond()},
          {"ms_per_frame_median", f.medianMs},
          {"ms_per_frame_p95", f.p95Ms}};
}

void PrintFigures(const char* name, const RunFigures& f) {
  std::printf("  %-22s %6lld frame%s %9.1f fps  median %7.3f ms  p95 %7.3f ms\n", name,
              static_cast<long long>(f.frames), f.frames == 1 ? " " : "s", f.FramesPerSecond(), f.medianMs, f.p95Ms);
}

int RunBench(const GlobalOptions& global, const BenchOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  auto probe = OpenVideoClip(*host, options.file);
  if (!probe) return kExitFileFailed;
  const StreamInfo info = probe->info;
  probe.reset();
  const std::int64_t frameCount = info.FrameCount();
  if (frameCount <= 0) {
    ReportFileProblem(options.file, "the video has no frames");
    return kExitFileFailed;
  }

  std::vector<std::int64_t> sequential;
  const std::int64_t n = options.frames > 0 ? std::min(options.frames, frameCount) : frameCount;
  for (std::int64_t i = 0; i < n; ++i) sequential.push_back(i);
  std::mt19937 random(options.seed);
  std::uniform_int_distribution<std::int64_t> pick(0, frameCount - 1);
  std::vector<std::int64_t> shuffled;
  for (std::int64_t i = 0; i < options.randomFrames; ++i) shuffled.push_back(pick(random));

  // Stepping backwards from the last frame, one frame at a time.
  std::vector<std::int64_t> backward;
  for (std::int64_t i = 0; i < std::min(options.backwardFrames, frameCount); ++i)
    backward.push_back(frameCount - 1 - i);
  std::vector<std::int64_t> repeated;
  for (std::int64_t i = 0; i < options.repeats; ++i) repeated.push_back(pick(random));

  // Sequential playback; then, on the instance that played the file (with what playback left behind),
  // random access and repeated requests; random access and backward steps also on newly opened files.
  auto played = OpenVideoClip(*host, options.file);
  if (!played) return kExitFileFailed;
  const auto seq = TimeRequests(*played, options.file, sequential, "sequential");
  if (!seq) return kExitFileFailed;
  std::optional<RunFigures> rnd = RunFigures{}, warm = RunFigures{}, done = RunFigures{}, back = RunFigures{},
                            again = RunFigures{};
  bool backgroundIdle = false;
  if (!shuffled.empty()) {
    warm = TimeRequests(*played, options.file, shuffled, "random after playback");
    rnd = warm ? TimeRequests(*host, options.file, shuffled, "random") : std::nullopt;
    done = rnd ? TimeRequestsAfterBackground(*host, options.file, shuffled, frameCount, &backgroundIdle) : std::nullopt;
    if (!done) return kExitFileFailed;
  }
  if (!backward.empty()) {
    back = TimeRequests(*host, options.file, backward, "backward");
    if (!back) return kExitFileFailed;
  }
  if (!repeated.empty()) {
    again = TimeRepeats(*played, options.file, repeated);
    if (!again) return kExitFileFailed;
  }

  if (options.json) {
    nlohmann::json j = {{"filename", options.file},
                        {"width", info.width},
                        {"height", info.height},
                        {"codec_name", info.CodecName()},
                        {"nb_frames", frameCount},
                        {"sequential", FiguresJson(*seq)},
                        {"random", FiguresJson(*rnd)},
                        {"random_background_done", backgroundIdle ? FiguresJson(*done) : nlohmann::json()},
                        {"random_after_playback", FiguresJson(*warm)},
                        {"backward", FiguresJson(*back)},
                        {"repeated", FiguresJson(*again)},
                        {"random_seed", options.seed},
                        {"postprocessing_levels", nullptr},
                        {"postprocessing_note", kPostProcessingNote}};
    std::printf("%s\n", j.dump(2).c_str());
    return kExitOk;
  }
  std::printf("%s: %ux%u %s, %s, requests through xImportEntry (ReadVideoFrame, BGRA)\n", options.file.c_str(),
              info.width, info.height, info.CodecTitle(), Counted(frameCount, "frame").c_str());
  PrintFigures("sequential", *seq);
  if (!shuffled.empty()) {
    PrintFigures("random", *rnd);
    if (backgroundIdle) {
      PrintFigures("random, worker done", *done);
    } else {
      std::printf("  %-22s not measured: the plug-in does not tell when its background worker is done\n",
                  "random, worker done");
    }
    PrintFigures("random after playback", *warm);
  }
  if (!backward.empty()) PrintFigures("backward", *back);
  if (!repeated.empty()) PrintFigures("repeated", *again);
  std::printf(
      "  (random and backward: newly opened files, timed while the plug-in's background worker makes checkpoints\n"
      "   of them, backward from the last frame; random, worker done: a newly opened file once that worker is\n"
      "   idle, after a request for the first and the last frame; random after playback and repeated: the\n"
      "   instance that played the file, repeated timing the second of two requests)\n");
  // The post-processing levels have nothing to report (kPostProcessingNote): only the JSON says why.
  return kExitOk;
}

}  // namespace

void AddBenchCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  auto options = std::make_shared<BenchOptions>();
  CLI::App* bench = app.add_subcommand(
      "bench",
      "Measure frame delivery as the host sees it: sequential playback, random access, backward steps, repeats");
  bench->add_option("FILE", options->file, "FLV file")->required();
  bench->add_option("--frames", options->frames, "Sequential requests from the first frame (default: every frame)")
      ->check(AtLeast(0, "0 means every frame"));
  bench->add_option("--random", options->randomFrames, "Requests at random frames (0: none)")
      ->capture_default_str()
      ->check(AtLeast(0, "0 means none"));
  bench->add_option("--backward", options->backwardFrames, "Steps backwards from the last frame (0: none)")
      ->capture_default_str()
      ->check(AtLeast(0, "0 means none"));
  bench->add_option("--repeats", options->repeats, "Random frames asked for twice in a row (0: none)")
      ->capture_default_str()
      ->check(AtLeast(0, "0 means none"));
  bench->add_option("--seed", options->seed, "Seed of the random frame choice")->capture_default_str();
  bench->add_flag("--json", options->json, "Print JSON");
  bench->footer(kDecoderFooter);
  bench->callback([&global, &run, options] { run = [&global, options] { return RunBench(global, *options); }; });
}

}  // namespace flvhost
