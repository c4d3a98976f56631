// flvimport-demogen: writes the demo clips with the project's own VP6 and FLV writers.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "demo_clip.h"
#include "flvimport_version.h"

namespace {

// Encodes the whole clip in memory before touching the file, then prints a summary from the
// report. Returns false, after a message on stderr, when writing fails.
bool Write(const std::string& path, const demogen::DemoOptions& options, const char* what) {
  demogen::DemoReport report;
  const auto bytes = demogen::MakeDemoClip(options, &report);
  if (!flvwriter::WriteBytes(path, bytes)) {
    std::fprintf(stderr, "flvimport-demogen: %s: cannot write the file\n", path.c_str());
    return false;
  }
  std::printf("%s: %s, %dx%d, %d frames at %g fps, %d key frames, %zu bytes\n", path.c_str(), what, options.width,
              options.height, options.frames, options.frameRate, report.keyFrames, bytes.size());
  // The alpha clip has no scene cut, so its cut figures would mean nothing.
  if (!options.alpha)
    std::printf("  cut at frame %d, cut back at frame %d: %d of %d macroblocks coded from the golden frame\n",
                report.firstCut, report.cutBack, report.goldenModesAtCutBack, report.macroblocks);
  // Stays zero for a clip without sound, which drops the line.
  if (report.audioFrames > 0)
    std::printf("  stereo MP3 tone sweep 220 <-> 1760 Hz, 44100 Hz, %zu MP3 frames\n", report.audioFrames);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "demo";
  // The values set here are the defaults that remain when an option is not given.
  bool quick = false;
  CLI::App app{"flvimport-demogen " FLVIMPORT_VERSION
               ": write the demo clips (demo.flv: VP6 with a scene cut and an MP3 tone sweep; "
               "demo-alpha.flv: VP6 with alpha)"};
  // Options start with '-' on every system (CLI11 also takes '/' on Windows), so an
  // absolute path such as /tmp/clip.flv stays a file name.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "flvimport-demogen " FLVIMPORT_VERSION);
  app.add_option("--out,-o", out, "Folder for the clips (created when missing)")->capture_default_str();
  app.add_flag("--quick", quick, "Small, short clips (for tests)");
  CLI11_PARSE(app, argc, argv);

  // With an error code the call reports failure instead of throwing, and a folder that already
  // exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "flvimport-demogen: %s: cannot create the folder: %s\n", out.c_str(), ec.message().c_str());
    return 2;
  }
  demogen::DemoOptions main = demogen::MainClipOptions();
  demogen::DemoOptions alpha = demogen::AlphaClipOptions();
  // Only size and length shrink; the remaining options stay. Main is cut at frames 24 and 36 with
  // key frames 0 and 40. Alpha keeps its interval of 25, so in 12 frames only frame 0 is a key
  // frame.
  if (quick) {
    main.width = 192;
    main.height = 128;
    main.frames = 50;
    main.keyInterval = 40;  // key frames before the cut and after the cut back
    alpha.width = 96;
    alpha.height = 64;
    alpha.frames = 12;
  }
  const auto folder = std::filesystem::path(out);
  // A failure ends the run at once with exit code 2, so the alpha clip is not attempted after a
  // failed main clip.
  if (!Write((folder / "demo.flv").string(), main, "VP6 with MP3 sound")) return 2;
  if (!Write((folder / "demo-alpha.flv").string(), alpha, "VP6 with alpha")) return 2;
  return 0;
}
