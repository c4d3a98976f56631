// flvhost frames FILE --out DIR (--at TIME... | --index N... | --every K | --all): pictures as PNG files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "file_facts.h"
#include "os/terminal.h"
#include "png_io.h"
#include "progress.h"
#include "time_text.h"

namespace flvhost {
namespace {

// Zero in `every` means the option was not given. The AtLeast(1) check on --every keeps a user
// from entering 0, so the two cases cannot be confused.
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
  std::int64_t index;  // the coded frame's number (from 0), used in the file name
  std::int64_t ticks;  // host time of the request
};

// Pads the number to at least six digits, so names sort in frame order up to frame 999999: index
// 42 with the default prefix gives frame_000042.png. Larger numbers just grow wider, and the
// buffer has room for the longest 64-bit value.
std::string FrameFileName(const FramesOptions& options, std::int64_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "_%06lld.png", static_cast<long long>(index));
  return (std::filesystem::path(options.outDir) / (options.prefix + name)).string();
}

// Notes go to standard error and leave the exit code alone; they tell of a requested picture that
// is not written separately.
void Note(const std::string& text) { std::fprintf(stderr, "flvhost: note: %s\n", text.c_str()); }

// The coded frames and how to ask the plug-in for each: from the file's own tag timestamps (frame N at
// exactly its tag's time), or, when the file shows none, at N frames of the reported rate.
class FrameTimes {
 public:
  // Whether timestamps_ is empty decides, for the object's whole life, which of the two ways the
  // other methods use. The clip is kept by reference, so it must outlive this object.
  FrameTimes(const std::string& path, const OpenedClip& clip) : clip_(clip) {
    timestamps_ = InspectFile(path).frameTimestamps;
    if (timestamps_.empty())
      count_ = clip.info.FrameCount();
    else
      count_ = static_cast<std::int64_t>(timestamps_.size());
  }
  std::int64_t Count() const { return count_; }
  std::int64_t Ticks(std::int64_t index) const {
    if (timestamps_.empty()) return clip_.session->FrameTicks(index, clip_.info);
    return clip_.session->MillisecondsToTicks(Offset(index));
  }
  // The frame the plug-in delivers for `seconds`: the nearest by time (the earlier one on a tie).
  std::int64_t Nearest(double seconds) const {
    // Rounding can land one past the last frame, hence the cap: with 100 frames at 25 per second,
    // 3.99 s gives 99.75, which rounds to 100 and is brought back to 99.
    if (timestamps_.empty()) return std::min<std::int64_t>(count_ - 1, std::llround(seconds * clip_.info.FrameRate()));
    const double ms = seconds * 1000.0;
    std::int64_t best = 0;
    for (std::int64_t i = 1; i < count_; ++i) {
      // The strict comparison keeps the earlier frame on a tie: with offsets 0, 250 and 500 ms,
      // 0.375 s is 125 ms from both frame 1 and frame 2, and frame 1 stays. For the same reason a
      // run of frames with equal times yields its first one.
      if (std::fabs(Offset(i) - ms) < std::fabs(Offset(best) - ms)) best = i;
    }
    return best;
  }
  // Frames before `index` that share its time: the plug-in cannot be asked for `index` apart from them.
  std::optional<std::int64_t> SharesTimeWith(std::int64_t index) const {
    // Only the direct predecessor is compared, so the frames sharing a time must be neighbours.
    // With offsets 0, 40, 40, 40, index 3 answers 1, while index 1 answers nothing because it is
    // the first of its run. Index 0 is excluded before index - 1 is looked up.
    if (timestamps_.empty() || index == 0 || Offset(index - 1) != Offset(index)) return std::nullopt;
    std::int64_t first = index - 1;
    while (first > 0 && Offset(first - 1) == Offset(index)) --first;
    return first;
  }

 private:
  // Milliseconds since the first frame, so frame 0 is at 0 even when its tag is not. The lookup is
  // unchecked: callers must make sure that timestamps_ is not empty and the index is in range.
  std::uint32_t Offset(std::int64_t index) const {
    return timestamps_[static_cast<std::size_t>(index)] - timestamps_.front();
  }
  const OpenedClip& clip_;
  std::vector<std::uint32_t> timestamps_;
  std::int64_t count_ = 0;
};

// The frames asked for, in order, each once; nothing (after a message) when one lies outside the file.
std::optional<std::vector<FrameRequest>> PlanRequests(const FramesOptions& options, const OpenedClip& clip) {
  const FrameTimes times(options.file, clip);
  const std::int64_t frameCount = times.Count();
  std::vector<std::int64_t> indices;
  // Runs parallel to `indices`: each push to one needs a push to the other, since the loop below
  // reads both at the same position.
  std::vector<std::string> askedAs;  // how each index was asked for, for the notes on repeats
  for (const std::string& text : options.times) {
    const auto seconds = ParseTime(text);
    if (!seconds) {
      ReportFileProblem(options.file, "cannot read the time \"" + text + "\" (use seconds, M:SS.s or H:MM:SS.s)");
      return std::nullopt;
    }
    // Refused here because Nearest would otherwise quietly answer with a frame near the end. A
    // time equal to the duration is refused as well.
    if (*seconds >= clip.info.VideoSeconds()) {
      ReportFileProblem(options.file,
                        "time " + text + " lies beyond the video's end (" + FormatTime(clip.info.VideoSeconds()) + ")");
      return std::nullopt;
    }
    indices.push_back(times.Nearest(*seconds));
    askedAs.push_back("--at " + text);
  }
  for (const std::int64_t index : options.indices) {
    indices.push_back(index);
    askedAs.push_back("--index " + std::to_string(index));
  }
  // --all is the same walk with step 1. With --every 3 and 8 frames, the indices are 0, 3 and 6.
  if (options.all || options.every > 0) {
    const std::int64_t step = options.all ? 1 : options.every;
    for (std::int64_t i = 0; i < frameCount; i += step) {
      indices.push_back(i);
      // The text can stay empty: these indices only rise, and the command line does not let
      // --every or --all join --at or --index, so no repeat note needs it.
      askedAs.push_back("");
    }
  }
  std::vector<FrameRequest> requests;
  std::vector<std::int64_t> written;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const std::int64_t index = indices[k];
    // This has to come before SharesTimeWith and Ticks, which look up timestamps without a bounds
    // check. One bad index drops the whole plan, including the good requests before it.
    if (index < 0 || index >= frameCount) {
      ReportFileProblem(options.file, "frame " + std::to_string(index) + " does not exist (the file has " +
                                          std::to_string(frameCount) + " frame" + (frameCount == 1 ? "" : "s") +
                                          ", numbered from 0)");
      return std::nullopt;
    }
    if (std::find(written.begin(), written.end(), index) != written.end()) {
      Note(askedAs[k] + " is frame " + std::to_string(index) + " again; its picture is written once");
      continue;
    }
    // With offsets 0, 40, 40, --all writes frames 0 and 1 and leaves a note for frame 2.
    if (const auto first = times.SharesTimeWith(index)) {
      Note("frame " + std::to_string(index) + " has the same time as frame " + std::to_string(*first) +
           ", so the plug-in cannot be asked for it apart from that one; not written");
      continue;
    }
    written.push_back(index);
    requests.push_back({index, times.Ticks(index)});
  }
  return requests;
}

// All requests are planned before the folder is created, so a mistyped time or index leaves
// nothing on disk. After that, pictures are written one by one, and a failure midway leaves the
// earlier PNG files in place.
int RunFrames(const GlobalOptions& global, const FramesOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  auto clip = OpenVideoClip(*host, options.file);
  if (!clip) return kExitFileFailed;
  const auto requests = PlanRequests(options, *clip);
  if (!requests) return kExitFileFailed;
  std::error_code ec;
  // A folder that already exists is not an error here; `ec` is set only when the path cannot be
  // made into a directory.
  std::filesystem::create_directories(options.outDir, ec);
  if (ec) {
    ReportFileProblem(options.outDir, "cannot create the folder: " + ec.message());
    return kExitOutputFailed;
  }
  ProgressBar progress(stderr, toolos::IsTerminal(toolos::StandardStream::Error) && requests->size() > 1, "frames",
                       static_cast<std::int64_t>(requests->size()));
  std::int64_t done = 0;
  for (const FrameRequest& request : *requests) {
    // PNG stores colour that is not multiplied by alpha, so clips with alpha are read in straight
    // form.
    const auto image = ReadFrameImage(*clip->session, options.file, request.ticks,
                                      clip->info.alpha ? AlphaForm::kStraight : AlphaForm::kDrop);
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
  CLI::App* frames =
      app.add_subcommand("frames", "Write video frames as PNG files (RGBA for VP6 with alpha, RGB otherwise)");
  frames->add_option("FILE", options->file, "FLV file")->required();
  frames->add_option("--out,-o", options->outDir, "Folder for the PNG files (created when missing)")->required();
  auto* at = frames->add_option("--at", options->times,
                                "The frame nearest to this time (seconds, M:SS.s or H:MM:SS.s), named after that "
                                "frame's number; may be repeated");
  auto* index = frames->add_option("--index", options->indices,
                                   "The N-th coded frame, counted from 0 in file order; may be repeated");
  auto* every = frames->add_option("--every", options->every, "Every K-th frame from the first")
                    ->check(AtLeast(1, "1 writes every frame, 2 every second one, ..."));
  auto* all = frames->add_flag("--all", options->all, "Every coded frame, each once");
  frames->add_option("--prefix", options->prefix, "File names are PREFIX_NNNNNN.png, NNNNNN the frame's number")
      ->capture_default_str();
  // --at and --index may be combined, and their pictures are written in that order, times first.
  // --every and --all each stand alone.
  every->excludes(all);
  at->excludes(every)->excludes(all);
  index->excludes(every)->excludes(all);
  frames->footer(kDecoderFooter);
  frames->callback([&global, &run, options] {
    // No single option can be marked required, since one of the four is enough, so the check is
    // made once parsing is done. Throwing CLI11's own error type reports it as a command-line
    // mistake, before a runner is stored.
    if (options->times.empty() && options->indices.empty() && options->every == 0 && !options->all)
      throw CLI::RequiredError("one of --at, --index, --every or --all");
    run = [&global, options] { return RunFrames(global, *options); };
  });
}

}  // namespace flvhost
