// Opening a file and asking for its streams, through the built plug-in: the time must not grow with
// the file's length, because only the header, a few tags at the end and the first 500 video tags
// are read. Files of 10 seconds and 10 minutes of 640x368 VP6 at 25 fps with 44.1 kHz stereo MP3.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "tools/testhost/test_host.h"
#include "vp6enc/writer/encoder.h"

namespace {

constexpr int kWidth = 640, kHeight = 368, kKeyInterval = 50;

// A clip of `seconds`: one real key-frame group of 640x368 payloads repeated (each repeat starts at
// its key frame, so the stream stays decodable), MP3 frames repeated likewise, interleaved by time.
std::string MakeFile(int seconds) {
  static std::vector<vp6writer::Payload> group;
  static flvwriter::Mp3Stream mp3;
  if (group.empty()) {
    std::vector<vp6writer::Picture> pictures;
    for (int k = 0; k < kKeyInterval; ++k)
      pictures.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, kWidth, kHeight, k));
    group = vp6writer::EncodeSequence(vp6writer::EncoderConfig{}, pictures, 40, kKeyInterval);
    mp3 = flvwriter::EncodeMp3(flvwriter::SinePcm(44100, 2, 44100), 2, 44100);
  }
  flvwriter::FlvWriter w;
  w.Script(0, flvwriter::OnMetaData(flvwriter::AmfArray()
                                        .Number("duration", seconds)
                                        .Number("width", kWidth)
                                        .Number("height", kHeight)
                                        .Number("framerate", 25)
                                        .Number("videocodecid", 4)
                                        .Number("audiocodecid", 2)));
  const int frames = seconds * 25;
  size_t audioFrame = 0;
  for (int k = 0; k < frames; ++k) {
    const uint32_t ms = static_cast<uint32_t>(k * 40);
    while (audioFrame * 1152 * 1000 / 44100 <= ms) {
      const auto& frame = mp3.frames[audioFrame % mp3.frames.size()];
      w.Audio(static_cast<uint32_t>(audioFrame * 1152 * 1000 / 44100), flvwriter::AudioData(flvwriter::kMp3, frame));
      ++audioFrame;
    }
    w.Video(ms, flvwriter::Vp6Data(k % kKeyInterval == 0, group[static_cast<size_t>(k % kKeyInterval)]));
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("flv_bench_" + std::to_string(::getpid()) + "_" + std::to_string(seconds) + ".flv"))
                               .string();
  w.WriteFile(path);
  return path;
}

void OpenAndGetFileInfo(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string path = MakeFile(seconds);
  testhost::TestHost host;
  if (!host.Load(testhost::BuiltPluginPath())) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  for (auto _ : state) {
    testhost::Clip clip(host);
    testhost::FileInfo info;
    if (clip.Open(path) != 0 || clip.GetFileInfo(&info) != 0 ||
        info.videoDuration != static_cast<uint32_t>(seconds * 25)) {
      state.SkipWithError("open or file information failed");
      break;
    }
    clip.Dispose();
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
// Up to 20 s every tag is walked; from there on the walk stops after 500 video tags.
BENCHMARK(OpenAndGetFileInfo)->Arg(10)->Arg(60)->Arg(600)->Arg(1800)->Unit(benchmark::kMillisecond);

// Sequential playback: one request per frame (each a single payload decode after the first).
void SequentialFrames(benchmark::State& state) {
  const std::string path = MakeFile(10);
  testhost::TestHost host;
  if (!host.Load(testhost::BuiltPluginPath())) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  testhost::Clip clip(host);
  testhost::FileInfo info;
  clip.Open(path);
  clip.GetFileInfo(&info);
  int64_t frame = 0;
  for (auto _ : state) {
    testhost::Picture picture;
    if (clip.ReadVideoFrame((frame++ % 250) * host.FrameTicks(3), &picture) != 0) {
      state.SkipWithError("a frame was not delivered");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  clip.Dispose();
  std::filesystem::remove(path);
}
BENCHMARK(SequentialFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
