#pragma once
// The audio stage: holds the most recently decoded stretch of interleaved float samples and splits
// it into the host's per-channel buffers, refilling itself through a fill routine. With a seek
// routine a request is served at its own position: what the stage holds is handed out again, a
// position a little ahead is reached by filling on, and any other position makes the source seek
// (to a place at or before it) and fills on from there. Without one, delivery is sequential: a
// request continues where the last one ended unless it asks for position 0.

#include <cstdint>
#include <functional>

namespace flv {

// Result codes of audio delivery as the host sees them.
enum class AudioResult : int { Ok = 0, PastEnd = 1, NoMemory = 4, DecodeFailed = 11 };

class AudioHandler {
 public:
  static constexpr uint32_t kRawBytes = 32768;

  // Writes up to `capacityFrames` frames of interleaved float samples into `raw` and reports how
  // many it wrote; a non-zero answer ends the request with that answer.
  using FillRoutine = std::function<int(uint32_t capacityFrames, float* raw, uint32_t* framesProduced)>;
  // Makes the next fills produce the stream from *startsAt on, a position at or before `position`; a
  // non-zero answer ends the request with that answer.
  using SeekRoutine = std::function<int(int64_t position, int64_t* startsAt)>;
  // Lets the source jump over silence it would otherwise hand out fill by fill, up to `upTo`; answers
  // where its next fill starts (where it stood when it has no silence to jump over).
  using SkipRoutine = std::function<int64_t(int64_t upTo)>;

  // Channels in and out, total sample frames the stream reports, and the fill routine. Nothing is
  // held afterwards and the next request that is not at 0 starts at the beginning.
  void SetUp(uint32_t channels, int64_t totalFrames, FillRoutine fill, SeekRoutine seek = {}, SkipRoutine skip = {});

  // Delivers `count` frames into buffers[0 .. channels - 1] from `position` (without a seek routine,
  // used only when 0).
  int Deliver(int64_t position, uint32_t count, float* const* buffers);

  uint32_t channels() const { return channels_; }
  int64_t totalFrames() const { return totalFrames_; }
  uint32_t capacityFrames() const { return channels_ == 0 ? 0 : kRawBytes / (4 * channels_); }
  int64_t nextPosition() const { return nextPosition_; }
  bool ready() const { return static_cast<bool>(fill_); }

 private:
  void CopyFromStage(int64_t& position, int64_t& remaining, uint32_t& written, float* const* buffers) const;
  int FillStage(int64_t position);
  // Brings the stage to `position` (held, or at its end) by filling on or seeking; 0 or the failure.
  int Reach(int64_t position);

  uint32_t channels_ = 0;
  int64_t totalFrames_ = 0;
  int64_t stageStart_ = 0;
  uint32_t framesHeld_ = 0;
  int64_t nextPosition_ = -1;
  bool sought_ = false;  // the source was positioned by a seek since SetUp
  FillRoutine fill_;
  SeekRoutine seek_;
  SkipRoutine skip_;
  float raw_[kRawBytes / sizeof(float)] = {};    // what the fill routine writes
  float stage_[kRawBytes / sizeof(float)] = {};  // the samples held, from stageStart_
};

}  // namespace flv
