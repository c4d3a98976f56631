#pragma once
// Drives an audio decoder the way the importer does: probe with the first tags, then every tag
// through Send, and Receive in pieces until it answers "not yet".
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

}  // namespace audiotest
