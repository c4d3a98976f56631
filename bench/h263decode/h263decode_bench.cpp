// Decode speed (one thread) of the H.263 writer's streams at 320x240 and 640x480 and quantisers 2,
// 5 and 10 (a panning textured scene: one intra picture, then inter pictures), and of the 640x360
// sample file. items_per_second is pictures per second. --cpu=LEVEL limits the block routines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "common/cpu.h"
#include "h263/decoder.h"
#include "h263enc/writer/encoder.h"
#include "picture_input.h"

namespace {

// Also passed to the writer as the last argument of EncodeSequence, next to a scene list of the
// same length.
constexpr int kPictures = 30;

// Encodes a stream on first request and keeps it. Returning a reference is fine because a std::map
// does not move its elements when others are added.
const std::vector<h263writer::EncodedPicture>& Stream(int width, int height, int quantiser) {
  static std::map<std::tuple<int, int, int>, std::vector<h263writer::EncodedPicture>> cache;
  auto& stream = cache[{width, height, quantiser}];
  // An empty entry means that it was just created by the lookup above and still has to be encoded.
  if (stream.empty()) {
    std::vector<vp6writer::Picture> scenes;
    for (int k = 0; k < kPictures; ++k)
      scenes.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, width, height, k, 7));
    h263writer::EncoderConfig config;
    config.searchRange = 3;
    stream = h263writer::EncodeSequence(config, scenes, quantiser, kPictures);
  }
  return stream;
}

void WriterStream(benchmark::State& state) {
  const auto& stream =
      Stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  // The flags are read when the benchmark runs, after main has applied --cpu. One decoder serves
  // all iterations, so after the last picture it goes straight on to the first, which is intra
  // coded and needs no earlier picture.
  h263::Decoder decoder(common::CpuFlags());
  for (auto _ : state) {
    for (const h263writer::EncodedPicture& p : stream) {
      if (decoder.Decode(p.bytes.data(), p.bytes.size()) != h263::DecodeError::kNone) {
        state.SkipWithError("picture rejected");
      }
    }
  }
  // Each iteration decodes the whole stream, so 10 iterations of 30 pictures count as 300 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  std::size_t bytes = 0;
  for (const auto& p : stream) bytes += p.bytes.size();
  state.counters["bytes/picture"] = static_cast<double>(bytes) / static_cast<double>(stream.size());
}

void SampleFile(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / "h263-640x360-702f.flv";
  h263dec::PictureInput input;
  std::string error;
  // The load runs only if the file exists; a missing file and a failed load end in the same
  // message.
  if (!std::filesystem::exists(file) || !h263dec::LoadPictures(file.string(), input, error)) {
    state.SkipWithError("samples folder absent");
    return;
  }
  h263::Decoder decoder(common::CpuFlags());
  for (auto _ : state) {
    for (const h263dec::PictureSpan& span : input.pictures)
      decoder.Decode(input.bytes.data() + span.offset, span.length);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.pictures.size()));
}

// Six runs, two sizes by three quantisers. The order of the arguments must match range(0) to
// range(2) in WriterStream.
void Sizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{320, 240}, std::pair{640, 480}})
    for (int q : {2, 5, 10}) b->Args({w, h, q});
  b->ArgNames({"w", "h", "q"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(WriterStream)->Apply(Sizes);
BENCHMARK(SampleFile)->Unit(benchmark::kMillisecond);

}  // namespace
