#pragma once
// The shared part of the decoders whose stream is configured by the tag header alone (linear PCM,
// ADPCM, G.711): every tag decodes on its own, at the rate and channels its first byte gives. The
// first tag settles the delivered format; a later tag with other channels is fitted to it, one with
// another rate cannot be delivered and becomes silence of its duration.
#include <cstdint>
#include <vector>

#include "audio/common/sample_queue.h"
#include "audio/common/tag_header.h"
#include "codec/audio_decoder.h"

namespace audio {

class TagFormatDecoder : public codec::AudioDecoder {
 public:
  codec::AudioResult Probe(const codec::AudioPacket& packet, codec::AudioFormat* format) override;
  codec::AudioResult Send(const codec::AudioPacket& packet) override;
  codec::AudioResult Receive(float* samples, std::uint32_t capacityFrames, std::uint32_t* frames) override {
    return queue_.Take(samples, capacityFrames, frames);
  }
  void Reset() override { queue_.Clear(); }

 protected:
  // The rate of a tag with this header (most formats: the header's own).
  virtual double RateOf(const TagHeader& header) const { return header.sampleRate; }
  // Decodes a tag's payload into `out`, interleaved with header.channels channels (a trailing part
  // too short for a whole sample frame is left out).
  virtual void Decode(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header,
                      std::vector<float>* out) = 0;
  // How many sample frames Decode makes of a payload of `size` bytes.
  virtual std::uint64_t FramesIn(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header) const = 0;

 private:
  codec::AudioFormat format_;
  SampleQueue queue_;
  std::vector<float> decoded_;
};

}  // namespace audio
