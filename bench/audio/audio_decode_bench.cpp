// Decode speed of every audio decoder through the audio-decoder interface, one thread, reported as
// seconds of audio per second of work (the "realtime" counter; 200 means 200 times real time).
// The streams: a two-second tone through our own writers (linear PCM, ADPCM, G.711), libspeex's
// encoder (Speex) and lame (MP3); AAC from the real sample files (skipped when they are absent).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/registry.h"
#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"
#include "flvwriter/pcm_fixture.h"
#include "flvwriter/speex_fixture.h"

namespace {

using flvwriter::Bytes;

// One encoded test stream. An empty tag list stands for an absent sample file, which DecodeStream
// reports as an error instead of timing nothing.
struct Stream {
  std::uint8_t format = 0;
  std::vector<Bytes> tags;  // whole tag data
};

std::vector<std::int16_t> Tone(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  for (float s : flvwriter::SinePcm(frames, channels, rate)) out.push_back(flvwriter::ToInt16(s));
  return out;
}

// Cuts interleaved samples into tags of framesPerTag frames and runs the encoder on each piece
// separately. With 176400 stereo values and 1024 frames per tag, a step is 2048 values, which
// gives 86 full tags and a last one of 272 values (136 frames).
template <typename Encode>
Stream Chunked(flvwriter::SoundFormat format, std::uint8_t header, const std::vector<std::int16_t>& pcm,
               std::uint32_t channels, std::uint32_t framesPerTag, Encode encode) {
  Stream s{format, {}};
  for (std::size_t at = 0; at < pcm.size(); at += std::size_t{framesPerTag} * channels) {
    // Steps are whole multiples of the channel count, so a stereo pair is never split between
    // tags; the minimum keeps the last span inside the vector.
    const std::size_t n = std::min<std::size_t>(std::size_t{framesPerTag} * channels, pcm.size() - at);
    s.tags.push_back(flvwriter::AudioData(format, encode(std::span(pcm.data() + at, n)), header));
  }
  return s;
}

// Builds the stream for one benchmark; numbers other than 0 to 3 give MP3. Both integer tones are
// made before the switch, even for the kinds that encode from floating-point samples, which is
// affordable because callers keep the result in a static.
Stream MakeStream(int kind) {
  const std::vector<std::int16_t> stereo = Tone(88200, 2, 44100);
  const std::vector<std::int16_t> mono8k = Tone(16000, 1, 8000);
  switch (kind) {
    case 0:
      return Chunked(flvwriter::kPcmLittleEndian, 0x0F, stereo, 2, 1024,
                     [](std::span<const std::int16_t> p) { return flvwriter::EncodePcm(p, 16); });
    case 1:
      return Chunked(flvwriter::kAdpcm, 0x0F, stereo, 2, 4096,
                     [](std::span<const std::int16_t> p) { return flvwriter::EncodeAdpcm(p, 2, 4).payload; });
    case 2:
      // 160 frames at 8000 Hz are 20 ms, so the two seconds become 100 tags of one code byte per
      // sample.
      return Chunked(flvwriter::kALaw, 0x02, mono8k, 1, 160, [](std::span<const std::int16_t> p) {
        Bytes codes;
        for (std::int16_t v : p) codes.push_back(flvwriter::CompressALaw(v));
        return codes;
      });
    // Speex and MP3 encoders return ready packets or frames, so each becomes one tag and Chunked
    // is not needed.
    case 3: {
      Stream s{flvwriter::kSpeex, {}};
      for (const Bytes& packet : flvwriter::EncodeSpeex(flvwriter::SinePcm(32000, 1, 16000), 1)) {
        s.tags.push_back(flvwriter::AudioData(flvwriter::kSpeex, packet, 0x02));
      }
      return s;
    }
    default: {
      Stream s{flvwriter::kMp3, {}};
      for (const Bytes& frame : flvwriter::EncodeMp3(flvwriter::SinePcm(88200, 2, 44100), 2, 44100).frames) {
        s.tags.push_back(flvwriter::AudioData(flvwriter::kMp3, frame));
      }
      return s;
    }
  }
}

Stream SampleStream(const char* name) {
  Stream s{flvwriter::kAac, {}};
  const std::string path = std::string(FLVIMPORT_SAMPLES_DIR) + "/" + name;
  if (!std::filesystem::exists(path)) return s;
  for (flvwriter::TagView& tag : flvwriter::ReadTags(flvwriter::ReadFileBytes(path))) {
    // An AAC tag starts with two bytes, the sound header and the packet type, so a tag of two
    // bytes or fewer has nothing to decode. The configuration tag passes this test and stays in
    // the list, ahead of the frames that need it.
    if (tag.type == flvwriter::kAudioTag && tag.data.size() > 2) s.tags.push_back(std::move(tag.data));
  }
  return s;
}

// Decodes the whole stream once per iteration (a fresh decoder each time, as a file's import makes).
void DecodeStream(benchmark::State& state, const Stream& stream) {
  if (stream.tags.empty()) {
    state.SkipWithError("no stream (sample file absent)");
    return;
  }
  // Room for 8192 frames, the limit given to Receive below, of up to eight interleaved channels.
  std::vector<float> buffer(8192 * 8);
  double seconds = 0;
  for (auto _ : state) {
    auto decoder = codec::CreateAudioDecoder(stream.format);
    codec::AudioFormat format;
    // Feeds tags to Probe until it stops answering NotYet, since a format may need more than the
    // first tag to be known. Decoding then starts again from the first tag. Creating the decoder
    // and probing are inside the timed loop.
    for (const Bytes& tag : stream.tags) {
      const codec::AudioResult r = decoder->Probe({tag.data(), static_cast<std::uint32_t>(tag.size()), 0}, &format);
      if (r.status != codec::AudioStatus::NotYet) break;
    }
    std::uint64_t frames = 0;
    for (const Bytes& tag : stream.tags) {
      decoder->Send({tag.data(), static_cast<std::uint32_t>(tag.size()), 0});
      // One tag can yield several blocks or none, so Receive is called until it stops returning
      // ok, and the counts are added up.
      std::uint32_t got = 0;
      while (decoder->Receive(buffer.data(), 8192, &got).ok()) frames += got;
    }
    benchmark::DoNotOptimize(buffer.data());
    // Audio length comes from the frames really delivered: 88200 frames at 44100 Hz add 2 seconds.
    seconds += static_cast<double>(frames) / format.sampleRate;
  }
  // kIsRate divides the sum by the measured time, so 100 passes over 2 seconds of audio in one
  // second of work show as 200.
  state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_LinearPcm16Stereo44k(benchmark::State& state) {
  // Static because the library calls a benchmark function several times while it looks for a good
  // iteration count; the encoding is done once, before the timed loop.
  static const Stream s = MakeStream(0);
  DecodeStream(state, s);
}
void BM_Adpcm4BitStereo44k(benchmark::State& state) {
  static const Stream s = MakeStream(1);
  DecodeStream(state, s);
}
void BM_G711ALawMono8k(benchmark::State& state) {
  static const Stream s = MakeStream(2);
  DecodeStream(state, s);
}
void BM_SpeexWideband16k(benchmark::State& state) {
  static const Stream s = MakeStream(3);
  DecodeStream(state, s);
}
void BM_Mp3Stereo44k(benchmark::State& state) {
  static const Stream s = MakeStream(4);
  DecodeStream(state, s);
}
void BM_AacLcStereo44k(benchmark::State& state) {
  static const Stream s = SampleStream("aac-audio-only-146s.flv");
  DecodeStream(state, s);
}
void BM_HeAacStereo44k(benchmark::State& state) {
  static const Stream s = SampleStream("h264-main-240x320-slices-heaac.flv");
  DecodeStream(state, s);
}

BENCHMARK(BM_LinearPcm16Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adpcm4BitStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G711ALawMono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeexWideband16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacLcStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeAacStereo44k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
