/*
 * Holds decoded samples in one vector, with read_ marking how much of its front has been taken.
 * The append methods get their room from Extend, and Take copies out from read_ onwards. Space at
 * the front is reclaimed only once everything has been taken.
 */
#include "audio/common/sample_queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace audio {

// The returned pointer lasts only until the next call that changes the queue, because resize may
// move the samples. The caller must fill frames * channels_ floats.
float* SampleQueue::Extend(std::size_t frames) {
  if (read_ == samples_.size()) {
    samples_.clear();
    read_ = 0;
  }
  const std::size_t before = samples_.size();
  try {
    // When resize throws, the vector keeps its old contents, so samples already waiting survive a
    // failed append.
    samples_.resize(before + frames * channels_);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return samples_.data() + before;
}

bool SampleQueue::AppendFitted(const float* interleaved, std::size_t frames, std::uint32_t inChannels) {
  float* out = Extend(frames);
  if (out == nullptr) return false;
  if (inChannels == channels_) {
    std::memcpy(out, interleaved, frames * channels_ * sizeof(float));
    return true;
  }
  // Going from 6 channels to 2 keeps channels 0 and 1; from 2 to 6 the last four are zero.
  for (std::size_t i = 0; i < frames; ++i) {
    const float* in = interleaved + i * inChannels;
    float* o = out + i * channels_;
    if (inChannels == 1) {
      std::fill(o, o + channels_, in[0]);
    } else if (channels_ == 1) {
      // The average, not the sum, keeps the result within the input's range: 0.5 and 0.25 give
      // 0.375.
      float sum = 0;
      for (std::uint32_t c = 0; c < inChannels; ++c) sum += in[c];
      o[0] = sum / static_cast<float>(inChannels);
    } else {
      // Fewer output channels than input ones (both more than one): the first ones are kept.
      for (std::uint32_t c = 0; c < channels_; ++c) o[c] = c < inChannels ? in[c] : 0.0f;
    }
  }
  return true;
}

bool SampleQueue::AppendSilence(std::size_t frames) {
  float* out = Extend(frames);
  if (out == nullptr) return false;
  std::fill(out, out + frames * channels_, 0.0f);
  return true;
}

codec::AudioResult SampleQueue::Take(float* out, std::uint32_t capacityFrames, std::uint32_t* frames) {
  const std::size_t count = std::min<std::size_t>(heldFrames(), capacityFrames);
  *frames = static_cast<std::uint32_t>(count);
  if (count == 0) return {codec::AudioStatus::NotYet, ""};
  std::memcpy(out, samples_.data() + read_, count * channels_ * sizeof(float));
  // read_ counts floats, not frames: taking 1000 of 1024 stereo frames advances it by 2000 and
  // leaves 24 frames.
  read_ += count * channels_;
  if (read_ == samples_.size()) Clear();
  return {};
}

void SampleQueue::Clear() {
  samples_.clear();
  read_ = 0;
}

}  // namespace audio
