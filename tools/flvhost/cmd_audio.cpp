// flvhost audio FILE --out OUT.wav: the sound as 32-bit float WAV, requested in host-sized chunks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "os/terminal.h"
#include "progress.h"
#include "wav_io.h"

namespace flvhost {
namespace {

// Filled by the command line parser and read later, when RunAudio runs.
struct AudioOptions {
  std::string file;
  std::string out;
  std::uint32_t chunk = 0;  // 0: the sample frames of one video frame, as a host playing a timeline asks
};

// A host playing the file asks for the audio of one video frame at a time; without video, 1024 frames.
std::uint32_t HostChunk(const StreamInfo& info) {
  // The rate test also keeps the division below from dividing by zero.
  if (!info.hasVideo || info.FrameRate() <= 0) return 1024;
  // Rounded up so that a chunk covers the whole video frame: 44100 Hz at 25 fps gives 1764, at
  // 29.97 fps 1472.
  return static_cast<std::uint32_t>(std::ceil(static_cast<double>(info.sampleRate) / info.FrameRate()));
}

// Copies the sound from plug-in to WAV chunk by chunk. Each stage has its own exit code: no
// plug-in, a problem with the input, or a problem with the output.
int RunAudio(const GlobalOptions& global, const AudioOptions& options) {
  auto host = LoadPluginOrReport(global);
  if (!host) return kExitNoPlugin;
  auto clip = OpenClip(*host, options.file);
  if (!clip) return kExitFileFailed;
  const StreamInfo& info = clip->info;
  // Checked before the WAV is opened, so a file without sound does not get as far as the output.
  if (!info.hasAudio || info.channels == 0) {
    ReportFileProblem(options.file, "the file has no audio stream");
    return kExitFileFailed;
  }
  const std::uint32_t chunk = options.chunk != 0 ? options.chunk : HostChunk(info);
  std::vector<std::vector<float>> buffers;
  std::vector<const float*> channels(info.channels);

  WavWriter wav;
  std::string error;
  // The writer takes a whole-number sample rate, hence the rounding.
  if (!wav.Open(options.out, static_cast<int>(info.channels), static_cast<int>(std::lround(info.sampleRate)), &error)) {
    ReportFileProblem(options.out, "cannot write the WAV: " + error);
    return kExitOutputFailed;
  }
  ProgressBar progress(stderr, toolos::IsTerminal(toolos::StandardStream::Error), "audio", info.audioFrames);
  for (std::int64_t position = 0; position < info.audioFrames;) {
    // The last request is cut to what remains: 5000 frames in chunks of 1764 are read as 1764,
    // 1764 and 1472.
    const auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, info.audioFrames - position));
    const int result = clip->session->ReadAudio(position, frames, info.channels, &buffers);
    if (result != 0) {
      ReportPluginFailure(options.file, "ReadAudio", result);
      return kExitFileFailed;
    }
    // The pointers are taken again after each read, since ReadAudio gets the vectors to fill and
    // may move their storage.
    for (std::uint32_t ch = 0; ch < info.channels; ++ch) channels[ch] = buffers[ch].data();
    if (!wav.WritePlanar(channels.data(), frames, &error)) {
      ReportFileProblem(options.out, "cannot write the WAV: " + error);
      return kExitOutputFailed;
    }
    position += frames;
    progress.Update(position);
  }
  progress.Finish();
  // Closing can fail as well, so success is printed only after it.
  if (!wav.Close(&error)) {
    ReportFileProblem(options.out, "cannot write the WAV: " + error);
    return kExitOutputFailed;
  }
  std::printf("%lld sample frames (%u channel%s, %.6g Hz, chunks of %u) written to %s\n",
              static_cast<long long>(info.audioFrames), info.channels, info.channels == 1 ? "" : "s",
              static_cast<double>(info.sampleRate), chunk, options.out.c_str());
  return kExitOk;
}

}  // namespace

// Registers the subcommand. Parsing only stores the job in `run`; the caller starts it later.
void AddAudioCommand(CLI::App& app, const GlobalOptions& global, CommandRunner& run) {
  auto options = std::make_shared<AudioOptions>();
  CLI::App* audio = app.add_subcommand("audio", "Write the sound as a 32-bit float WAV file");
  audio->add_option("FILE", options->file, "FLV file")->required();
  audio->add_option("--out,-o", options->out, "The WAV file to write")->required();
  // The range starts at 1, so a typed 0 is refused and zero keeps meaning that no chunk size was
  // given.
  audio
      ->add_option("--chunk", options->chunk,
                   "Sample frames per request (default: one video frame's worth, or 1024 without video)")
      ->check(CLI::Range(1u, 1u << 20));
  audio->footer(kDecoderFooter);
  // The shared pointer is captured by value, which keeps the options alive after this function
  // returns. `global` and `run` are held by reference and must outlive the callback, and `global`
  // the stored job too.
  audio->callback([&global, &run, options] { run = [&global, options] { return RunAudio(global, *options); }; });
}

}  // namespace flvhost
