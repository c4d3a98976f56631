// BGRA conversion throughput (Mpixel/s, with and without alpha) and post-processing time per
// frame at levels 1-4, on synthetic pictures: blocks of flat, softly noisy and busy content,
// like a decoded picture at a middle quantiser.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "picture/bgra_converter.h"
#include "stream_input.h"
#include "vp6/bgra_output.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc.h"
#include "vp6enc/writer/encoder.h"

namespace {

// Luma and alpha border in pixels; the chroma planes use half of it.
constexpr int kBorder = 48;

// An 8-bit plane with a border on all sides. The stride is rounded up to a multiple of 16: width
// 640 with border 48 gives 736, and its chroma plane, 320 with 24, gives 368. bytes has to stay
// declared after stride, since its size is computed from it.
struct Plane {
  int width, height, border, stride;
  std::vector<std::uint8_t> bytes;
  Plane(int w, int h, int b)
      : width(w),
        height(h),
        border(b),
        stride((w + 2 * b + 15) & ~15),
        bytes(static_cast<size_t>(stride) * (h + 2 * b)) {}
  // Points at picture pixel (0, 0), so negative rows and columns down to -border are valid.
  std::uint8_t* data() { return bytes.data() + border * stride + border; }
};

// Fills the plane in 8x8 blocks, each with its own base level and noise strength. Width and height
// should be multiples of 8, because a remainder would not be filled by the block loops.
void FillPicture(Plane& p, std::mt19937& rng) {
  std::uniform_int_distribution<int> any(0, 255), kind(0, 9);
  for (int by = 0; by < p.height / 8; ++by) {
    for (int bx = 0; bx < p.width / 8; ++bx) {
      const int k = kind(rng);
      // Of the ten equally likely kinds, five get amplitude 1, three get 6 and two get 40.
      const int amplitude = k < 5 ? 1 : k < 8 ? 6 : 40;  // mostly smooth, some texture, a few busy blocks
      // Bases run from 60 to 179 and drift with position, so neighbouring blocks differ slightly
      // and there are block edges to smooth. Block (10, 5) gets 60 + 40 = 100. With the largest
      // noise the pixels stay within 20 to 219.
      const int base = 60 + (bx * 3 + by * 2) % 120;
      std::uniform_int_distribution<int> noise(-amplitude, amplitude);
      for (int y = 8 * by; y < 8 * by + 8; ++y) {
        for (int x = 8 * bx; x < 8 * bx + 8; ++x) {
          p.data()[y * p.stride + x] = static_cast<std::uint8_t>(std::clamp(base + noise(rng), 0, 255));
        }
      }
    }
  }
  for (int y = -p.border; y < 0; ++y) std::copy_n(p.data() - p.border, p.stride, p.data() + y * p.stride - p.border);
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = p.data() + y * p.stride;
    // Repeats the first and last pixel of the row into the side borders.
    std::fill(row - p.border, row, row[0]);
    std::fill(row + p.width, row + p.width + p.border, row[p.width - 1]);
  }
}

// A picture with half-size chroma planes and an alpha plane. One generator with a fixed seed runs
// through the planes in order, so two pictures of equal size have equal content.
struct Picture {
  Plane y, u, v, alpha;
  explicit Picture(int w, int h)
      : y(w, h, kBorder), u(w / 2, h / 2, kBorder / 2), v(w / 2, h / 2, kBorder / 2), alpha(w, h, kBorder) {
    std::mt19937 rng(1);
    FillPicture(y, rng);
    FillPicture(u, rng);
    FillPicture(v, rng);
    FillPicture(alpha, rng);
  }
};

void BM_ConvertToBgra(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool alpha = state.range(2) != 0;
  Picture pic(w, h);
  picture::BgraConverter converter;
  picture::BuildBgraConverter(converter, common::CpuFlags());
  const int rowWords = (w + 15) & ~15;
  std::vector<std::uint32_t> out(static_cast<size_t>(rowWords) * h);
  // Describes a bottom-up image: the pitch is negative and the pointer is at the last row. For
  // 640x368 the pitch is -2560 bytes and the pointer is 640 * 367 words into the buffer, so
  // stepping by the pitch ends at its start.
  const vp6::BgraOutputDesc desc{
      vp6::kBgraFormat, w, h, 0, -4 * rowWords, out.data() + static_cast<size_t>(rowWords) * (h - 1)};
  // A null alpha pointer is what selects the conversion without alpha; the alpha stride is passed
  // in both cases.
  const picture::PictureView planes{pic.y.data(),
                                    pic.u.data(),
                                    pic.v.data(),
                                    alpha ? pic.alpha.data() : nullptr,
                                    pic.y.stride,
                                    pic.u.stride,
                                    pic.alpha.stride,
                                    w,
                                    h};
  for (auto _ : state) {
    benchmark::DoNotOptimize(vp6::ConvertFrameToBgra(converter, &desc, planes, w, h));
    benchmark::ClobberMemory();
  }
  // One 1280x720 pass counts as 0.9216 million pixels, and kIsRate divides the total by the
  // measured time.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertToBgra)
    ->ArgNames({"w", "h", "alpha"})
    ->Args({640, 368, 0})
    ->Args({640, 368, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1});

// 1280x720 pictures without alpha through the converter's routine, as many times as the state asks.
void ConvertLoop(benchmark::State& state, const picture::BgraConverter& converter) {
  // Calls the picture converter directly with a top-down target of 4 * w bytes per row, without
  // the output description used by BM_ConvertToBgra.
  const int w = 1280, h = 720;
  Picture pic(w, h);
  std::vector<std::uint32_t> out(static_cast<size_t>(w) * h);
  const picture::PictureView planes{
      pic.y.data(), pic.u.data(), pic.v.data(), nullptr, pic.y.stride, pic.u.stride, 0, w, h};
  const picture::BgraTarget target{reinterpret_cast<std::uint8_t*>(out.data()), 4 * w, w, h};
  for (auto _ : state) {
    picture::ConvertToBgra(converter, planes, target);
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Every colour space at the machine's level: 0 BT.601 video range, 1 BT.601 full range, 2 BT.709
// video range, 3 BT.709 full range.
void BM_ConvertToBgraColourSpace(benchmark::State& state) {
  // The low bit chooses full range and values from 2 up choose BT.709, so 3 is BT.709 with full
  // range.
  const picture::ColourSpace space{state.range(0) >= 2 ? picture::ColourMatrix::Bt709 : picture::ColourMatrix::Bt601,
                                   (state.range(0) & 1) != 0};
  picture::BgraConverter converter;
  picture::BuildBgraConverter(converter, common::CpuFlags(), space);
  ConvertLoop(state, converter);
}
BENCHMARK(BM_ConvertToBgraColourSpace)->ArgName("space")->DenseRange(0, 3);

void BM_ConvertToBgraReference(benchmark::State& state) {
  picture::BgraConverter converter;
  // No CPU flags, so the converter is built with its reference routines, for comparison with the
  // results above.
  picture::BuildBgraConverter(converter, 0);
  ConvertLoop(state, converter);
}
BENCHMARK(BM_ConvertToBgraReference);

void BM_PostProcess(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  const bool reference = state.range(3) != 0;
  const vp6::DspTable& dsp = *vp6::DspTableFor(reference ? 0 : common::CpuFlags());
  Picture source(w, h);
  Picture target(w, h);
  // One activity value per 8x8 block of the three planes: 640x368 has 3680 luma blocks and 2 * 920
  // chroma blocks, and 80 * 46 * 3 / 2 gives the same 5520. Both work arrays are allocated once,
  // outside the timed loop.
  std::vector<std::int32_t> activity(static_cast<size_t>(w / 8) * (h / 8) * 3 / 2), bound(512);
  vp6::PostProcPicture picture{};
  Plane* src[3] = {&source.y, &source.u, &source.v};
  Plane* dst[3] = {&target.y, &target.u, &target.v};
  for (int i = 0; i < 3; ++i) {
    // Each entry takes its size from its own plane, so the chroma entries get half the width and
    // height. Alpha is not among the three planes.
    picture.planes[i] = {src[i]->data(), src[i]->stride, dst[i]->data(), dst[i]->stride, src[i]->width, src[i]->height};
  }
  picture.planeCount = 3;
  for (auto _ : state) {
    vp6::PostProcessPicture(picture, level, 40, {activity.data(), bound.data()}, dsp);
    benchmark::ClobberMemory();
  }
}
// Levels 1 to 4 at both sizes with the machine's routines, then level 4 at 1280x720 with the
// reference routines.
BENCHMARK(BM_PostProcess)
    ->ArgNames({"w", "h", "level", "ref"})
    ->ArgsProduct({{640}, {368}, {1, 2, 3, 4}, {0}})
    ->ArgsProduct({{1280}, {720}, {1, 2, 3, 4}, {0}})
    ->Args({1280, 720, 4, 1})
    ->Unit(benchmark::kMicrosecond);

// Decode time against post-processing time of the same frames: streams of a moving scene from
// our writer at quantiser 40, and the real 640x480 sample when the samples folder is present.
struct Stream {
  std::vector<std::vector<std::uint8_t>> payloads;
  int width = 0, height = 0;
};

// Encodes eight pictures on the first request for a size and keeps the stream for later calls. The
// cache is a vector, so adding a new size can move the entries: use a returned reference within
// one benchmark run and do not store it.
const Stream& SyntheticStream(int w, int h) {
  static std::vector<std::pair<std::pair<int, int>, Stream>> cache;
  for (const auto& [size, stream] : cache) {
    if (size == std::pair{w, h}) return stream;
  }
  std::vector<vp6writer::Picture> pictures;
  for (int i = 0; i < 8; ++i) pictures.push_back(vp6writer::MakeScene(vp6writer::Motion::Pan, w, h, i));
  vp6writer::EncoderConfig config;
  config.searchRange = 8;
  Stream s;
  s.payloads = vp6writer::EncodeSequence(config, pictures, 40);
  s.width = w;
  s.height = h;
  cache.emplace_back(std::pair{w, h}, std::move(s));
  return cache.back().second;
}

const Stream* SampleStream() {
  static Stream s;
  static bool loaded = false;
  if (!loaded) {
    // Set before loading, so a missing file is looked for once and later calls return null
    // straight away.
    loaded = true;
    vp6dec::StreamInput input;
    std::string error;
    if (vp6dec::LoadStream(std::string(FLVIMPORT_SAMPLES_DIR) + "/train-640x480-mono-mp3.flv",
                           vp6dec::FlvPayloadKind::Picture, input, error)) {
      // Takes at most the first 120 payloads. They are copied because the spans refer to
      // input.bytes, which ends with this block.
      for (std::size_t i = 0; i < input.payloads.size() && i < 120; ++i) {
        const auto& span = input.payloads[i];
        s.payloads.emplace_back(input.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset),
                                input.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset + span.length));
      }
      s.width = 640;
      s.height = 480;
    }
  }
  return s.payloads.empty() ? nullptr : &s;
}

// Width 0 asks for the sample, which may be null; other widths give a synthetic stream and never
// null. Both frame benchmarks take their stream from here, so they time the same payloads.
const Stream* StreamFor(const benchmark::State& state) {
  return state.range(0) == 0 ? SampleStream()
                             : &SyntheticStream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// Lets unique_ptr release the decoder through DestroyDecoder, also when a benchmark returns early.
struct DecoderDeleter {
  void operator()(vp6::Vp6Decoder* d) const { vp6::DestroyDecoder(d); }
};

// Decode time per frame (DecodePayload and GetFrame at level 0).
void BM_DecodeFrame(benchmark::State& state) {
  const Stream* stream = StreamFor(state);
  if (!stream) {
    state.SkipWithError("samples folder absent");
    return;
  }
  vp6::DecoderSettings settings;
  settings.fixedPostProcLevel = 0;
  std::unique_ptr<vp6::Vp6Decoder, DecoderDeleter> d(vp6::CreateDecoder(settings));
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& p = stream->payloads[next];
    // Goes through the payloads in stream order and then back to the first, with the decoder kept.
    // The first payload must therefore be one that decoding can start from.
    next = (next + 1) % stream->payloads.size();
    vp6::DecodePayload(d.get(), p.data(), static_cast<std::uint32_t>(p.size()));
    vp6::GetFrame(d.get(), nullptr, stream->width, stream->height);
  }
}

// Post-processing time per frame of the same frames (GetFrame at the level; decoding untimed).
void BM_PostProcessFrame(benchmark::State& state) {
  const Stream* stream = StreamFor(state);
  if (!stream) {
    state.SkipWithError("samples folder absent");
    return;
  }
  vp6::DecoderSettings settings;
  // The decoder takes its level from the settings at creation, so each level gets a decoder of its
  // own.
  settings.fixedPostProcLevel = static_cast<int>(state.range(2));
  std::unique_ptr<vp6::Vp6Decoder, DecoderDeleter> d(vp6::CreateDecoder(settings));
  std::size_t next = 0;
  for (auto _ : state) {
    // Each payload still has to be decoded in order, because later frames build on earlier ones,
    // so decoding stays in the loop with the clock stopped. Pausing has a small cost of its own
    // that matters more for short GetFrame calls.
    state.PauseTiming();
    const auto& p = stream->payloads[next];
    next = (next + 1) % stream->payloads.size();
    vp6::DecodePayload(d.get(), p.data(), static_cast<std::uint32_t>(p.size()));
    state.ResumeTiming();
    vp6::GetFrame(d.get(), nullptr, stream->width, stream->height);
  }
}

// w = 0: the 640x480 sample (real content, quantisers 3..60).
BENCHMARK(BM_DecodeFrame)
    ->ArgNames({"w", "h"})
    ->Args({640, 368})
    ->Args({1280, 720})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);
// Twelve runs: four levels for each synthetic size and for the sample. The level must stay the
// third argument, since it is read as range(2).
BENCHMARK(BM_PostProcessFrame)
    ->ArgNames({"w", "h", "level"})
    ->ArgsProduct({{640}, {368}, {1, 2, 3, 4}})
    ->ArgsProduct({{1280}, {720}, {1, 2, 3, 4}})
    ->ArgsProduct({{0}, {0}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
