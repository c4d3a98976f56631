// Audio requests away from the current position, through the built plug-in, on a 10-minute 44.1 kHz
// stereo MP3 file: a jump once the file has been played through (the positions of its tags known), a
// first jump into a part not decoded yet, and plain sequential requests for comparison.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "tools/testhost/test_host.h"

namespace {

constexpr int kSeconds = 600;
constexpr std::uint32_t kRequestFrames = 4096;

// One second of MP3 frames repeated for ten minutes, one frame per tag, stamped by their sample counts.
const std::string& TenMinuteFile() {
  static const std::string path = [] {
    const flvwriter::Mp3Stream mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(44100, 2, 44100), 2, 44100);
    flvwriter::FlvWriter w(4);
    const size_t frames = static_cast<size_t>(kSeconds) * 44100 / 1152;
    for (size_t j = 0; j < frames; ++j) {
      w.Audio(static_cast<std::uint32_t>(j * 1152 * 1000 / 44100),
              flvwriter::AudioData(flvwriter::kMp3, mp3.frames[j % mp3.frames.size()]));
    }
    const std::string p =
        (std::filesystem::temp_directory_path() / ("flv_audio_bench_" + std::to_string(::getpid()) + ".flv")).string();
    w.WriteFile(p);
    return p;
  }();
  return path;
}

struct OpenFile {
  testhost::TestHost host;
  std::unique_ptr<testhost::Clip> clip;
  testhost::FileInfo info;
  bool Open() {
    if (!host.Load(testhost::BuiltPluginPath())) return false;
    clip = std::make_unique<testhost::Clip>(host);
    return clip->Open(TenMinuteFile()) == 0 && clip->GetFileInfo(&info) == 0 && info.hasAudio;
  }
  bool Read(std::int64_t at) {
    std::vector<std::vector<float>> samples;
    return clip->ReadAudio(at, kRequestFrames, info.audioChannels, &samples) == 0;
  }
};

// A jump to a random position of a file played through once: decodes a few frames before the position.
void AudioJumpAfterPlayback(benchmark::State& state) {
  OpenFile f;
  if (!f.Open()) {
    state.SkipWithError("the file did not open");
    return;
  }
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(f.info.audioDuration); at += kRequestFrames) f.Read(at);
  std::mt19937 random(1);
  std::uniform_int_distribution<std::int64_t> pick(0, static_cast<std::int64_t>(f.info.audioDuration) - kRequestFrames);
  for (auto _ : state) {
    if (!f.Read(pick(random))) state.SkipWithError("request failed");
  }
  state.counters["file_minutes"] = kSeconds / 60.0;
}
BENCHMARK(AudioJumpAfterPlayback)->Unit(benchmark::kMillisecond);

// A first jump to the middle of a freshly opened file: everything before it is decoded once.
void AudioFirstJumpToTheMiddle(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    OpenFile f;
    if (!f.Open()) {
      state.SkipWithError("the file did not open");
      break;
    }
    state.ResumeTiming();
    if (!f.Read(static_cast<std::int64_t>(f.info.audioDuration / 2))) state.SkipWithError("request failed");
  }
}
BENCHMARK(AudioFirstJumpToTheMiddle)->Unit(benchmark::kMillisecond)->Iterations(3);

// Sequential requests: each continues the last one.
void AudioSequentialRequests(benchmark::State& state) {
  OpenFile f;
  if (!f.Open()) {
    state.SkipWithError("the file did not open");
    return;
  }
  std::int64_t at = 0;
  for (auto _ : state) {
    if (!f.Read(at)) state.SkipWithError("request failed");
    at += kRequestFrames;
    if (at + kRequestFrames > static_cast<std::int64_t>(f.info.audioDuration)) at = 0;
  }
}
BENCHMARK(AudioSequentialRequests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
