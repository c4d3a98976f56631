// Decode time of key frames and inter-frame throughput (one thread,
// post-processing fixed off) for writer streams at 640x368 and 1280x720 and
// quantisers 20, 40 and 55, plus the loop-filtered and Huffman-coded variants
// at quantiser 40 and a real sample file. items_per_second is frames per second.
// --cpu=LEVEL (ref, sse2, avx2, ...) picks the level of the routines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "common/cpu.h"
#include "stream_input.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6enc/writer/bench_streams.h"

namespace {

// The values travel as the fourth benchmark argument of InterFrames and come back through
// state.range(3) as plain integers, which Stream compares with these names.
enum Variant : int { Plain = 0, LoopFiltered = 1, Huffman = 2 };

// Writer streams: a panning textured scene with grain, one key frame then inter frames.
const std::vector<vp6writer::Payload>& Stream(int width, int height, int quantiser, int variant) {
  // The benchmark library may enter a benchmark function several times while it settles the
  // iteration count, so streams are kept for the life of the process. Map nodes do not move on
  // insertion, so a reference returned earlier stays valid when another stream is added.
  static std::map<std::tuple<int, int, int, int>, std::vector<vp6writer::Payload>> cache;
  auto& stream = cache[{width, height, quantiser, variant}];
  // Indexing the map inserts an empty vector for a new key, so empty means not built yet.
  if (stream.empty()) {
    vp6writer::BenchStreamOptions options;
    options.width = width;
    options.height = height;
    options.quantiser = quantiser;
    options.loopFilter = variant == LoopFiltered;
    options.huffman = variant == Huffman;
    stream = vp6writer::MakeBenchStream(options);
  }
  return stream;
}

vp6::Vp6Decoder* CreateBenchDecoder() {
  vp6::DecoderSettings settings;
  settings.fixedPostProcLevel = 0;
  vp6::Vp6Decoder* d = vp6::CreateDecoder(settings);
  return d;
}

// The size is read from the decoder state after the payload is decoded, so the request follows
// that state and no caller passes dimensions. GetFrame runs even when decoding failed, but the
// decoding error is the one returned.
vp6::Vp6Result Decode(vp6::Vp6Decoder* d, const vp6writer::Payload& p) {
  const vp6::Vp6Result result = vp6::DecodePayload(d, p.data(), static_cast<std::uint32_t>(p.size()));
  const vp6::Vp6DecoderState* s = vp6::DecoderState(d);
  const vp6::Vp6Result frame = vp6::GetFrame(d, nullptr, s->width, s->height);
  return result != vp6::Vp6Result::Ok ? result : frame;
}

void KeyFrame(benchmark::State& state) {
  const vp6writer::Payload key = vp6writer::MakeBenchKeyFrame(
      static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  vp6::Vp6Decoder* d = CreateBenchDecoder();
  // One decoder takes the same key frame again and again; building the payload and creating the
  // decoder stay outside the timed loop.
  for (auto _ : state)
    if (Decode(d, key) != vp6::Vp6Result::Ok) state.SkipWithError("key frame rejected");
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(key.size());
  vp6::DestroyDecoder(d);
}

void InterFrames(benchmark::State& state) {
  const auto& stream = Stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                              static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  vp6::Vp6Decoder* d = CreateBenchDecoder();
  for (auto _ : state) {
    state.PauseTiming();
    // Inter frames predict from earlier pictures, so each pass first decodes the key frame, with
    // the clock stopped, to start from the same picture rather than from the end of the previous
    // pass.
    Decode(d, stream[0]);
    state.ResumeTiming();
    for (std::size_t i = 1; i < stream.size(); ++i)
      if (Decode(d, stream[i]) != vp6::Vp6Result::Ok) state.SkipWithError("inter frame rejected");
  }
  // The untimed key frame is left out of the count: 10 iterations over 31 payloads give 300 items.
  // The division below needs at least two payloads.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size() - 1));
  std::size_t bytes = 0;
  for (std::size_t i = 1; i < stream.size(); ++i) bytes += stream[i].size();
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(stream.size() - 1);
  vp6::DestroyDecoder(d);
}

void SampleFile(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::path(FLVIMPORT_SAMPLES_DIR) / "train-640x480-mono-mp3.flv";
  vp6dec::StreamInput input;
  std::string error;
  // The existence test comes first, so LoadStream is not called for a missing file. Both failures
  // return before a decoder is created, leaving nothing to destroy.
  if (!std::filesystem::exists(file) ||
      !vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) {
    state.SkipWithError("samples folder absent");
    return;
  }
  vp6::Vp6Decoder* d = CreateBenchDecoder();
  for (auto _ : state) {
    for (const vp6dec::PayloadSpan& span : input.payloads) {
      vp6::DecodePayload(d, input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length));
      vp6::GetFrame(d, nullptr, 640, 480);
    }
  }
  // Unlike InterFrames, every payload of the file is timed and counted, key frames included.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.payloads.size()));
  vp6::DestroyDecoder(d);
}

// The argument order must match the state.range indexes in KeyFrame. Two sizes by three quantisers
// give 6 runs.
void KeySizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{640, 368}, std::pair{1280, 720}})
    for (int q : {20, 40, 55}) b->Args({w, h, q});
  b->ArgNames({"w", "h", "q"})->Unit(benchmark::kMicrosecond);
}

// Each size gets three plain runs and two variant runs, 10 in all.
void InterSizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{640, 368}, std::pair{1280, 720}}) {
    for (int q : {20, 40, 55}) b->Args({w, h, q, Plain});
    b->Args({w, h, 40, LoopFiltered});
    b->Args({w, h, 40, Huffman});
  }
  b->ArgNames({"w", "h", "q", "variant"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(KeyFrame)->Apply(KeySizes);
BENCHMARK(InterFrames)->Apply(InterSizes);
BENCHMARK(SampleFile)->Unit(benchmark::kMillisecond);

}  // namespace
