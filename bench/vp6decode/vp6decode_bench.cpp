// Decode time of key frames and inter frames (one thread, post-processing off)
// for writer streams at 640x368 and 1280x720 and for a real sample file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "stream_input.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6enc/writer/encoder.h"

namespace {

constexpr int kFrames = 16;

// Writer streams: a panning textured scene, one key frame then inter frames.
const std::vector<vp6writer::Payload>& Stream(int width, int height, int quantiser) {
    static std::map<std::tuple<int, int, int>, std::vector<vp6writer::Payload>> cache;
    auto& stream = cache[{width, height, quantiser}];
    if (stream.empty()) {
        std::vector<vp6writer::Picture> pictures;
        for (int i = 0; i < kFrames; ++i)
            pictures.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, width, height, i));
        stream = vp6writer::EncodeSequence(vp6writer::EncoderConfig{}, pictures, quantiser);
    }
    return stream;
}

int Decode(vp6::Vp6Decoder* d, const vp6writer::Payload& p) {
    const int result = vp6::DecodePayload(d, p.data(), static_cast<std::uint32_t>(p.size()));
    const vp6::Vp6DecoderState* s = vp6::DecoderState(d);
    return result | vp6::GetFrame(d, nullptr, s->width, s->height);
}

void KeyFrame(benchmark::State& state) {
    const auto& stream = Stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                static_cast<int>(state.range(2)));
    vp6::Vp6Decoder* d = vp6::CreateDecoder();
    for (auto _ : state)
        if (Decode(d, stream[0]) != 0) state.SkipWithError("key frame rejected");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(stream[0].size());
    vp6::DestroyDecoder(d);
}

void InterFrames(benchmark::State& state) {
    const auto& stream = Stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                static_cast<int>(state.range(2)));
    vp6::Vp6Decoder* d = vp6::CreateDecoder();
    for (auto _ : state) {
        state.PauseTiming();
        Decode(d, stream[0]);
        state.ResumeTiming();
        for (std::size_t i = 1; i < stream.size(); ++i)
            if (Decode(d, stream[i]) != 0) state.SkipWithError("inter frame rejected");
    }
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
    if (!std::filesystem::exists(file) ||
        !vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) {
        state.SkipWithError("samples folder absent");
        return;
    }
    vp6::Vp6Decoder* d = vp6::CreateDecoder();
    for (auto _ : state) {
        for (const vp6dec::PayloadSpan& span : input.payloads) {
            vp6::DecodePayload(d, input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length));
            vp6::GetFrame(d, nullptr, 640, 480);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.payloads.size()));
    vp6::DestroyDecoder(d);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{640, 368}, std::pair{1280, 720}})
        for (int q : {20, 40, 55}) b->Args({w, h, q});
    b->ArgNames({"w", "h", "q"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(KeyFrame)->Apply(Sizes);
BENCHMARK(InterFrames)->Apply(Sizes);
BENCHMARK(SampleFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
