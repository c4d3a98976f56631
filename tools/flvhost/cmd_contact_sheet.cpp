// flvhost contact-sheet FILE --out sheet.png: evenly spaced thumbnails labelled with their times.
#include <cstdio>

#include "commands.h"
#include "contact_sheet.h"
#include "os/terminal.h"
#include "png_io.h"
#include "progress.h"
#include "time_text.h"

namespace flvhost {
namespace {

// Defaults apply when an option is absent, and capture_default_str also shows them in the help, so
// changing one here changes the help text too. The limits on the numbers live in
// AddContactSheetCommand, not here.
struct SheetOptions {
  std::string file;
  std::string out;
  int columns = 4;
  int count = 12;
  int thumbWidth = 160;
};

// Thumbnails are read one at a time into a sheet held in memory, and the PNG is written only after
// the last one. A frame that cannot be read therefore ends the command before anything is written
// to the output path.
int RunContactSheet(const GlobalOptions& global, const SheetOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  auto clip = OpenVideoClip(*host, options.file);
  if (!clip) return kExitFileFailed;
  // From here on the layout, the progress bar and the closing message count with frames.size()
  // rather than options.count, so they agree with the frames actually picked.
  const auto frames = EvenlySpacedFrames(clip->info.FrameCount(), options.count);
  if (frames.empty()) {
    ReportFileProblem(options.file, "the video has no frames");
    return kExitFileFailed;
  }
  const SheetLayout layout =
      PlanSheet(static_cast<int>(frames.size()), options.columns, static_cast<int>(clip->info.width),
                static_cast<int>(clip->info.height), options.thumbWidth);
  Image sheet = NewSheet(layout);
  ProgressBar progress(stderr, toolos::IsTerminal(toolos::StandardStream::Error), "thumbnails",
                       static_cast<std::int64_t>(frames.size()));
  for (std::size_t slot = 0; slot < frames.size(); ++slot) {
    // Clips with alpha are read premultiplied here, unlike the frames command, which asks for
    // straight alpha.
    const auto image = ReadFrameImage(*clip->session, options.file, clip->session->FrameTicks(frames[slot], clip->info),
                                      clip->info.alpha ? AlphaForm::kPremultiplied : AlphaForm::kDrop);
    if (!image) return kExitFileFailed;
    // The label is the frame number times the reported frame length: at 0.04 s per frame, frame 50
    // is labelled with 2 seconds.
    const double seconds = static_cast<double>(frames[slot]) * clip->info.FrameSeconds();
    PlaceThumbnail(sheet, layout, static_cast<int>(slot), *image, FormatTime(seconds));
    progress.Update(static_cast<std::int64_t>(slot) + 1);
  }
  progress.Finish();
  std::string error;
  if (!WritePng(options.out, sheet, &error)) {
    ReportFileProblem(options.out, "cannot write the PNG: " + error);
    return kExitOutputFailed;
  }
  std::printf("contact sheet of %zu frame%s (%dx%d) written to %s\n", frames.size(), frames.size() == 1 ? "" : "s",
              sheet.width, sheet.height, options.out.c_str());
  return kExitOk;
}

}  // namespace

// The options live in a shared_ptr because parsing fills them after this function has returned;
// the lambdas' copies keep them alive. Both `global` and `run` are held by reference and must
// outlive parsing, `global` also the run itself.
void AddContactSheetCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  auto options = std::make_shared<SheetOptions>();
  CLI::App* sheet =
      app.add_subcommand("contact-sheet", "Write one PNG of evenly spaced thumbnails labelled with their times");
  sheet->add_option("FILE", options->file, "FLV file")->required();
  sheet->add_option("--out,-o", options->out, "The PNG file to write")->required();
  sheet->add_option("--columns,-c", options->columns, "Thumbnails per row")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  sheet->add_option("--count,-n", options->count, "Number of thumbnails, first to last frame")
      ->capture_default_str()
      ->check(CLI::Range(1, 1024));
  sheet->add_option("--width,-w", options->thumbWidth, "Thumbnail width in pixels")
      ->capture_default_str()
      ->check(CLI::Range(16, 4096));
  sheet->footer(kDecoderFooter);
  sheet->callback([&global, &run, options] { run = [&global, options] { return RunContactSheet(global, *options); }; });
}

}  // namespace flvhost
