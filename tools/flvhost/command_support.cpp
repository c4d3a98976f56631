/*
 * Opens the plug-in, its clips and their frames for the subcommands, and prints one line on
 * standard error when a step fails. Control runs from LoadPluginOrReport through OpenClip or
 * OpenVideoClip to ReadFrameImage, each needing the result of the one before. A null or empty
 * result means the message is already out, so callers just return an exit code. Plug-in failures
 * pass through ReportPluginFailure, which looks into the file for a cause.
 */
#include <cstdio>

#include "commands.h"
#include "file_facts.h"
#include "image.h"
#include "result_text.h"

namespace flvhost {

const char* const kDecoderFooter =
    "flvhost shows what the host application gets from the plug-in. For raw decoder output (Y4M pictures, "
    "per-frame MD5s) use vp6dec, which reads FLV files directly.";

// With a cause found, the line reads "CAUSE (OpenFile answered -1)"; without one, "OpenFile
// answered -1: MEANING".
void ReportPluginFailure(const std::string& file, std::string_view operation, int result) {
  // What the file itself shows comes first, the plug-in's answer after it; the answer's general meaning
  // only when the file shows nothing more.
  const std::string answer = std::string(operation) + " answered " + std::to_string(result);
  const std::string why = ExplainResult(InspectFile(file), operation, result);
  ReportFileProblem(file,
                    why.empty() ? answer + ": " + std::string(DescribeResult(result)) : why + " (" + answer + ")");
}

// CLI11 takes an empty string from a validator as acceptance and other text as the error.
// `minimum` and `what` are captured by value because the check runs long after this call.
CLI::Validator AtLeast(std::int64_t minimum, const std::string& what) {
  return CLI::Validator(
      [minimum, what](std::string& text) -> std::string {
        std::int64_t value = 0;
        if (!CLI::detail::lexical_cast(text, value) || value < minimum) {
          return "\"" + text + "\" is not allowed: give a whole number of at least " + std::to_string(minimum) + " (" +
                 what + ")";
        }
        return "";
      },
      "INT>=" + std::to_string(minimum));
}

void ReportFileProblem(const std::string& file, std::string_view what) {
  // A string_view need not end in a zero byte, so its length is passed along, as the int that %.*s
  // requires.
  std::fprintf(stderr, "flvhost: %s: %.*s\n", file.c_str(), static_cast<int>(what.size()), what.data());
}

std::unique_ptr<PluginHost> LoadPluginOrReport(const GlobalOptions& global) {
  std::string error;
  auto host = PluginHost::Load(global.pluginPath, &error);
  if (!host)
    std::fprintf(stderr, "flvhost: %s: cannot load the plug-in: %s\n", global.pluginPath.c_str(), error.c_str());
  return host;
}

std::optional<OpenedClip> OpenClip(PluginHost& host, const std::string& path) {
  int result = 0;
  OpenedClip clip;
  clip.session = host.Open(path, &result);
  if (!clip.session) {
    ReportPluginFailure(path, "OpenFile", result);
    return std::nullopt;
  }
  result = clip.session->GetFileInfo(&clip.info);
  if (result != 0) {
    ReportPluginFailure(path, "GetFileInfo", result);
    return std::nullopt;
  }
  const FileFacts facts = InspectFile(path);
  // The codec fields come from InspectFile, not from GetFileInfo. Absent sound is -1 because 0 is
  // a real FLV sound format; absent video is 0.
  clip.info.videoCodecId = facts.videoCodec.value_or(0);
  clip.info.soundFormat = facts.soundFormat ? *facts.soundFormat : -1;
  return clip;
}

std::optional<OpenedClip> OpenVideoClip(PluginHost& host, const std::string& path) {
  auto clip = OpenClip(host, path);
  // The first test matters: OpenClip has already reported its own failure, and an empty clip must
  // not be dereferenced.
  if (clip && !clip->info.hasVideo) {
    ReportFileProblem(path, "the file has no video stream");
    return std::nullopt;
  }
  return clip;
}

std::optional<Image> ReadFrameImage(ClipSession& session, const std::string& path, std::int64_t ticks,
                                    AlphaForm alpha) {
  HostFrame frame;
  const int result = session.ReadVideoFrame(ticks, &frame);
  if (result != 0) {  // the test host's GetPixelAddress answers 0, so anything else is a failure
    ReportPluginFailure(path, "ReadVideoFrame", result);
    return std::nullopt;
  }
  // Rows are taken as tightly packed at four bytes a pixel: a width of 640 gives a stride of 2560.
  return FromBgra(frame.bgra.data(), frame.width, frame.height, static_cast<std::ptrdiff_t>(frame.width) * 4, alpha);
}

}  // namespace flvhost
