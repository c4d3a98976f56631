#include "flv/audio_handler.h"

#include <algorithm>
#include <utility>

namespace flv {

void AudioHandler::SetUp(uint32_t channels, int64_t totalFrames, FillRoutine fill, SeekRoutine seek, SkipRoutine skip) {
  channels_ = channels;
  totalFrames_ = totalFrames;
  stageStart_ = 0;
  framesHeld_ = 0;
  nextPosition_ = -1;
  fill_ = std::move(fill);
  seek_ = std::move(seek);
  skip_ = std::move(skip);
  sought_ = false;
}

int AudioHandler::Reach(int64_t position) {
  // A position held, or where the fills go on, needs nothing; one a few fills ahead is reached by filling
  // on; any other needs a seek, unless the source has never been asked and the position lies at its start.
  const int64_t end = stageStart_ + framesHeld_;
  const bool held = sought_ && position >= stageStart_ && position <= end;
  const bool nearAhead = sought_ && position > end && position - end <= 2 * int64_t{capacityFrames()};
  if (!held && !nearAhead) {
    int64_t startsAt = 0;
    if (const int result = seek_(position, &startsAt); result != 0) return result;
    sought_ = true;
    stageStart_ = startsAt;
    framesHeld_ = 0;
  }
  while (position > stageStart_ + framesHeld_) {
    // Silence on the way (a long gap between tags, the end of the stream) is jumped over, not filled:
    // a gap of hours would otherwise cost millions of fills.
    if (skip_) {
      const int64_t next = skip_(position);
      if (next > stageStart_ + framesHeld_) {
        stageStart_ = next;
        framesHeld_ = 0;
        continue;
      }
    }
    if (const int result = FillStage(stageStart_ + framesHeld_); result != 0) return result;
  }
  return 0;
}

void AudioHandler::CopyFromStage(int64_t& position, int64_t& remaining, uint32_t& written,
                                 float* const* buffers) const {
  if (position < stageStart_ || position >= stageStart_ + framesHeld_) return;
  const int64_t k = std::min(remaining, stageStart_ + framesHeld_ - position);
  const int64_t first = position - stageStart_;
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    float* out = buffers[ch] + written;
    for (int64_t j = 0; j < k; ++j) out[j] = stage_[(first + j) * channels_ + ch];
  }
  remaining -= k;
  position += k;
  written += static_cast<uint32_t>(k);
}

int AudioHandler::FillStage(int64_t position) {
  uint32_t produced = 0;
  const int result = fill_(capacityFrames(), raw_, &produced);
  // A failed fill leaves the stage as it was, so that a retry of the request finds what it held.
  if (result != 0) return result;
  // A fill that brings nothing would never end the request.
  if (produced == 0) return static_cast<int>(AudioResult::DecodeFailed);
  stageStart_ = position;
  framesHeld_ = std::min(produced, capacityFrames());
  std::copy(raw_, raw_ + size_t{framesHeld_} * channels_, stage_);
  return 0;
}

int AudioHandler::Deliver(int64_t position, uint32_t count, float* const* buffers) {
  if (!fill_ || channels_ == 0) return static_cast<int>(AudioResult::DecodeFailed);
  // With a seek routine the request's position is served; without one the stream decodes forward
  // only: a request continues where the last one ended, except at 0 (before any delivery there is no
  // last position, and the request starts at the beginning).
  int64_t p = 0;
  if (seek_) {
    // Positions outside the stream give silence.
    if (position < 0 || position >= totalFrames_) {
      for (uint32_t ch = 0; ch < channels_; ++ch) std::fill(buffers[ch], buffers[ch] + count, 0.0f);
      return 0;
    }
    p = position;
    if (const int result = Reach(p); result != 0) return result;
  } else if (position == 0) {
    nextPosition_ = 0;
  } else {
    p = std::max<int64_t>(nextPosition_, 0);
  }
  int64_t remaining = count;
  bool atEnd = false;
  if (p + remaining >= totalFrames_) {
    remaining = totalFrames_ - p;
    atEnd = true;
  }
  if (p > totalFrames_) return static_cast<int>(AudioResult::PastEnd);

  uint32_t written = 0;
  while (remaining > 0) {
    CopyFromStage(p, remaining, written, buffers);
    if (remaining > 0) {
      const int result = FillStage(p);
      if (result != 0) return result;
    }
  }
  if (atEnd) {
    for (uint32_t ch = 0; ch < channels_; ++ch) std::fill(buffers[ch] + written, buffers[ch] + count, 0.0f);
  }
  nextPosition_ = p;
  return 0;
}

}  // namespace flv
