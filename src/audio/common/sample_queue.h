#pragma once
// Decoded samples waiting for Receive: interleaved floats at the delivered channel count, appended by
// a decoder as it decodes a tag and taken out in pieces of the caller's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/audio_decoder.h"

namespace audio {

class SampleQueue {
 public:
  void SetChannels(std::uint32_t channels) { channels_ = channels == 0 ? 1 : channels; }
  std::uint32_t channels() const { return channels_; }

  // Room for `frames` more frames at the end; null when memory runs out (nothing is changed then).
  float* Extend(std::size_t frames);
  // Appends `frames` frames of `inChannels` channels, fitted to the queue's count: a mono source
  // goes to every channel, more channels than the queue has are mixed into the first ones. False
  // when memory runs out.
  bool AppendFitted(const float* interleaved, std::size_t frames, std::uint32_t inChannels);
  // Appends `frames` frames of zeros; false when memory runs out.
  bool AppendSilence(std::size_t frames);

  // Moves up to capacityFrames frames out (Ok), or answers NotYet when nothing is held.
  codec::AudioResult Take(float* out, std::uint32_t capacityFrames, std::uint32_t* frames);
  void Clear();
  std::size_t heldFrames() const { return (samples_.size() - read_) / channels_; }

 private:
  std::vector<float> samples_;
  std::size_t read_ = 0;  // samples already taken from the front
  std::uint32_t channels_ = 1;
};

}  // namespace audio
