#pragma once
// Drives an audio decoder the way the importer does: probe with the first tags, then every tag
// through Send, and Receive in pieces until it answers "not yet".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/audio_decoder.h"
#include "flvwriter/flv_writer.h"

namespace audiotest {

using flvwriter::Bytes;

struct Decoded {
  codec::AudioFormat format;
  std::vector<float> samples;  // interleaved
  int rejected = 0;            // tags Send rejected
};

inline codec::AudioPacket Packet(const Bytes& tag, std::int64_t timeMs = 0) {
  return {tag.data(), static_cast<std::uint32_t>(tag.size()), timeMs};
}

// Probes with the tags from the first until the decoder answers; false when it never says Ok.
inline bool ProbeWith(codec::AudioDecoder& decoder, const std::vector<Bytes>& tags, codec::AudioFormat* format) {
  for (const Bytes& tag : tags) {
    const codec::AudioResult result = decoder.Probe(Packet(tag), format);
    if (result.ok()) return true;
    if (result.status != codec::AudioStatus::NotYet) return false;
  }
  return false;
}

// All of the tags' samples, taken out `piece` frames at a time.
inline Decoded DecodeAll(codec::AudioDecoder& decoder, const std::vector<Bytes>& tags, std::uint32_t piece = 1000) {
  Decoded d;
  EXPECT_TRUE(ProbeWith(decoder, tags, &d.format));
  if (d.format.channels == 0) return d;
  std::vector<float> buffer(std::size_t{piece} * d.format.channels);
  for (const Bytes& tag : tags) {
    const codec::AudioResult sent = decoder.Send(Packet(tag));
    if (!sent.ok()) ++d.rejected;
    for (;;) {
      std::uint32_t frames = 0;
      const codec::AudioResult got = decoder.Receive(buffer.data(), piece, &frames);
      if (got.status == codec::AudioStatus::NotYet) break;
      EXPECT_TRUE(got.ok());
      EXPECT_GT(frames, 0u);
      EXPECT_LE(frames, piece);
      d.samples.insert(d.samples.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t{frames} * d.format.channels);
    }
  }
  return d;
}

inline std::unique_ptr<codec::AudioDecoder> Require(std::unique_ptr<codec::AudioDecoder> decoder) {
  EXPECT_NE(decoder, nullptr);
  return decoder;
}

inline std::string SamplePath(const char* name) { return std::string(FLVIMPORT_SAMPLES_DIR) + "/" + name; }

// The audio tags of a real file (those with more than their first byte), and the timestamps of the
// AAC raw frames among them.
struct AudioTags {
  std::vector<Bytes> tags;
  std::vector<std::uint32_t> rawFrameMs;
};

inline AudioTags ReadAudioTags(const std::string& path) {
  AudioTags a;
  const Bytes file = flvwriter::ReadFileBytes(path);
  for (flvwriter::TagView& tag : flvwriter::ReadTags(file)) {
    if (tag.type != flvwriter::kAudioTag || tag.data.size() < 2) continue;
    if (tag.data[1] == 1) a.rawFrameMs.push_back(tag.timestampMs);
    a.tags.push_back(std::move(tag.data));
  }
  return a;
}

// The root mean square of the loudest 0.1 s stretch.
inline double LoudestRms(const std::vector<float>& samples, std::uint32_t channels, double rate) {
  double loudest = 0;
  const std::size_t window = static_cast<std::size_t>(rate / 10) * channels;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double energy = 0;
    for (std::size_t i = at; i < at + window; ++i) energy += double{samples[i]} * samples[i];
    loudest = std::max(loudest, std::sqrt(energy / static_cast<double>(window)));
  }
  return loudest;
}

// Sound, neither silence nor noise: some stretch is well above the noise floor, and neighbouring
// samples are alike (white noise has twice as much energy in the differences of neighbours as in
// the samples themselves; speech and music far less).
inline void ExpectSound(const std::vector<float>& samples, std::uint32_t channels, double rate) {
  EXPECT_GT(LoudestRms(samples, channels, rate), 0.01);
  double energy = 0, differences = 0;
  for (std::size_t i = channels; i < samples.size(); ++i) {
    energy += double{samples[i]} * samples[i];
    const double step = samples[i] - samples[i - channels];
    differences += step * step;
  }
  EXPECT_LT(differences / energy, 0.5);
}

}  // namespace audiotest
