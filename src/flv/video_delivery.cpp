// Video delivery: the request's time to the nearest indexed tag, then decoding from its key frame,
// or on from the picture the decoder holds, into a new host frame buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "flv/flv_clip_reader.h"
#include "flv/frame_choice.h"
#include "flv/scrub_cache.h"

namespace FlvClipReader {

using host::HostResult;

namespace {

constexpr std::uint32_t kGrowthVideoTags = 500;
// How many tags after a picture may hold pictures presented before it (a stream reorders at most 16).
constexpr std::uint32_t kReorderWindow = 32;

}  // namespace

std::uint32_t FirstFrameToDecode(std::uint32_t keyIndex, std::optional<std::uint32_t> lastDecoded,
                                 std::uint32_t target) {
  if (lastDecoded && *lastDecoded >= keyIndex && *lastDecoded + 1 <= target) return *lastDecoded + 1;
  return keyIndex;
}

double MovingAverage(double mean, double seconds) {
  if (!(seconds >= 0)) return mean;  // a clock that went backwards (or worse) says nothing
  return mean > 0 ? mean + (seconds - mean) / 8 : seconds;
}

namespace {

// The interval the measured costs ask for, or none before a delivered frame has been measured.
std::optional<std::uint64_t> MeasuredInterval(const DecodeCosts& costs) {
  if (!(costs.deliveredFrame > 0)) return std::nullopt;
  const double passed = costs.passedFrame > 0 ? costs.passedFrame : costs.deliveredFrame;
  // The longest request from a checkpoint, for the target `interval` frames after it (the next
  // checkpoint lies at the target, too late to start from): the restore, interval - 1 frames passed
  // over, the target delivered.
  const double room = kSecondsFromCheckpoint - costs.restore - costs.deliveredFrame;
  const double passedInRoom = room > 0 ? std::min(room / passed, double{kMostFramesBetweenCheckpoints}) : 0;
  const auto fast = 1 + static_cast<std::uint64_t>(passedInRoom);
  // Playback takes one snapshot every interval frames it delivers.
  const double frames = std::min(costs.snapshot / (kPlaybackShareOfCheckpoints * costs.deliveredFrame),
                                 double{kMostFramesBetweenCheckpoints});
  const auto cheap = static_cast<std::uint64_t>(std::ceil(frames));
  return std::max(fast, cheap);
}

}  // namespace

std::uint32_t CheckpointInterval(std::uint32_t width, std::uint32_t height, std::uint32_t groupLength,
                                 std::size_t checkpointBytes, std::size_t budget, const DecodeCosts& costs) {
  const std::uint64_t pixels = std::max<std::uint64_t>(std::uint64_t{width} * height, 1);
  std::uint64_t interval =
      std::clamp<std::uint64_t>(MeasuredInterval(costs).value_or(kPixelsBetweenCheckpoints / pixels),
                                kFewestFramesBetweenCheckpoints, kMostFramesBetweenCheckpoints);
  if (groupLength <= interval) return 0;
  if (checkpointBytes != 0) {
    // groupLength / interval checkpoints must fit in the group's share of the budget.
    const std::uint64_t share = std::max<std::uint64_t>(budget / kGroupShareOfBudget, 1);
    const std::uint64_t fitting = std::max<std::uint64_t>(share / checkpointBytes, 1);
    interval = std::max<std::uint64_t>(interval, (groupLength + fitting - 1) / fitting);
  }
  return interval >= groupLength ? 0 : static_cast<std::uint32_t>(interval);
}

std::size_t PicturesKept(std::size_t pictureBytes) {
  constexpr std::size_t kMostPictures = 8;
  constexpr std::size_t kPictureBytes = std::size_t{32} << 20;
  return std::clamp<std::size_t>(kPictureBytes / std::max<std::size_t>(pictureBytes, 1), 2, kMostPictures);
}

std::int64_t TicksToMs(std::int64_t ticks, std::int64_t ticksPerSecond) {
  // The product may pass 64 bits for absurd times; 128-bit arithmetic keeps it defined.
  const __int128 ms = static_cast<__int128>(ticks) * 1000 / ticksPerSecond;
  if (ms > INT64_MAX) return INT64_MAX;
  if (ms < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(ms);
}

std::optional<std::uint32_t> FlvClipReader::FindFrameIndex(const host::VideoRequestRecord* record) {
  const std::int64_t time = record->time;
  auto guess = static_cast<std::uint32_t>(time / frameTicks);
  const auto grow = [this](std::uint32_t wanted) {
    const std::uint32_t n = FrameCount();
    ScanTags(std::max(wanted - n + 1, kGrowthVideoTags));  // also looks past the end of a grown file
  };
  if (guess >= FrameCount()) {
    grow(guess);
    if (guess >= FrameCount()) guess = FrameCount() - 1;
  }
  if (record->count <= 0) return std::nullopt;

  const std::int64_t ms = TicksToMs(time, ticksPerSecond);
  // Frames are matched by presentation time, from the first frame's.
  const auto search = [&](std::uint32_t i) {
    const std::uint32_t base = FrameEntry(0).presentation;
    const auto d = [&](std::uint32_t j) { return std::int64_t{FrameEntry(j).presentation - base}; };
    const auto dist = [&](std::uint32_t j) {
      const std::uint32_t diff = FrameEntry(j).presentation - base - static_cast<std::uint32_t>(ms);
      return static_cast<std::int32_t>(diff) < 0 ? 0u - diff : diff;
    };
    if (d(i) > ms) {
      while (i > 0) {
        --i;
        if (d(i) <= ms) break;
      }
      if (i + 1 < FrameCount() && dist(i + 1) < dist(i)) ++i;  // a tie keeps the earlier entry
    } else if (d(i) < ms) {
      for (;;) {
        if (i + 1 >= FrameCount()) grow(i + 1);
        if (i + 1 >= FrameCount()) break;  // the end of the index: the last entry
        ++i;
        if (d(i) >= ms) {
          if (dist(i - 1) < dist(i)) --i;  // a tie keeps the later entry
          break;
        }
      }
    }
    return i;
  };
  std::uint32_t i = search(guess);
  // Near the end of a partial index, tags still to come may hold pictures presented earlier.
  while (reordering && !scanComplete && i + kReorderWindow >= FrameCount()) {
    grow(i + kReorderWindow);
    i = search(std::min(i, FrameCount() - 1));
  }
  return i;
}

bool FlvClipReader::ReadTagData(std::uint64_t offset, std::uint32_t size) {
  tagBuffer.resize(size);
  std::uint32_t got = 0;
  return file && file->SetFilePointer(static_cast<std::int64_t>(offset), Vex::kFileFromStart) >= 0 &&
         file->Read(tagBuffer.data(), size, &got) >= 0 && got == size;
}

codec::VideoResult FlvClipReader::DecodeVideoTag(const VideoIndexEntry& entry, const codec::BgraTarget* output) {
  if (!ReadTagData(entry.offset, entry.size))
    return codec::VideoResult::Fail(codec::VideoStatus::Rejected, "short read");
  ++payloadsDecoded;
  codec::VideoResult result = videoDecoder->Send({tagBuffer.data(), entry.size, entry.timestamp});
  if (!result.ok()) return result;
  codec::PictureInfo info;
  result = videoDecoder->Receive(&info);
  if (!result.ok()) return result;
  return videoDecoder->Output(output);
}

void FlvClipReader::ForgetDecodedFrames() {
  StopBackground();  // before the store forgets: the worker puts nothing of this stream afterwards
  lastDecodedIndex.reset();
  lastRequested.reset();
  decodingFrom.reset();
  unconfirmedCheckpoint.reset();
  checkpointBytes = 0;
  flv::ScrubCache::Process().Forget(scrubOwner);
}

std::uint32_t FlvClipReader::GroupLength(std::uint32_t target) const {
  const std::uint32_t key = videoIndex[target].keyIndex;
  std::uint32_t end = target + 1;
  while (end < videoIndex.size() && videoIndex[end].keyIndex == key) ++end;
  return end - key;
}

bool FlvClipReader::CopyKeptPicture(std::uint32_t target, const PictureRows& rows) {
  const std::shared_ptr<const flv::DeliveredPicture> kept = flv::ScrubCache::Process().FindPicture(scrubOwner, target);
  if (!kept || kept->width != Width() || kept->height != Height()) return false;
  const std::size_t rowBytes = std::size_t{Width()} * 4;
  for (std::uint32_t y = 0; y < Height(); ++y) {
    std::memcpy(rows.first + static_cast<std::ptrdiff_t>(y) * rows.step, kept->pixels.get() + y * rowBytes, rowBytes);
  }
  return true;
}

std::shared_ptr<flv::DeliveredPicture> FlvClipReader::NewKeptPicture() {
  const std::size_t bytes = std::size_t{Width()} * 4 * Height();
  std::shared_ptr<flv::DeliveredPicture> picture =
      flv::ScrubCache::Process().PictureBuffer(scrubOwner, bytes, PicturesKept(bytes));
  if (picture) {
    picture->width = Width();
    picture->height = Height();
  }
  return picture;
}

void FlvClipReader::KeepPicture(std::uint32_t frame, const PictureRows& rows) {
  std::shared_ptr<flv::DeliveredPicture> picture = NewKeptPicture();
  if (!picture) return;
  const std::size_t rowBytes = std::size_t{Width()} * 4;
  for (std::uint32_t y = 0; y < Height(); ++y) {
    std::memcpy(picture->pixels.get() + y * rowBytes, rows.first + static_cast<std::ptrdiff_t>(y) * rows.step,
                rowBytes);
  }
  flv::ScrubCache::Process().PutPicture(scrubOwner, frame, std::move(picture));
}

void FlvClipReader::AddCost(double& mean, std::uint64_t start) const {
  if (costClock.read == nullptr || costClock.frequency == 0) return;
  const std::uint64_t end = costClock.read();
  if (end < start) return;
  mean = MovingAverage(mean, static_cast<double>(end - start) / static_cast<double>(costClock.frequency));
}

void FlvClipReader::TakeCheckpoint(std::uint32_t frame) {
  const std::uint64_t start = CostClockNow();
  // The lighter snapshot when the next frame's decode, from this state, can tell whether it is exact.
  const bool confirmable = frame + 1 < videoIndex.size() && !videoIndex[frame + 1].disposable;
  std::unique_ptr<codec::VideoSnapshot> snapshot =
      confirmable ? videoDecoder->SnapshotForWholePicture() : videoDecoder->Snapshot();
  if (!snapshot) return;
  AddCost(decodeCosts.snapshot, start);
  checkpointBytes = snapshot->Bytes();
  if (confirmable) {
    unconfirmedCheckpoint = std::move(snapshot);
    unconfirmedFrame = frame;
  } else {
    flv::ScrubCache::Process().PutCheckpoint(scrubOwner, frame, std::move(snapshot));
  }
}

void FlvClipReader::ConfirmCheckpoint() {
  std::unique_ptr<codec::VideoSnapshot> snapshot = std::move(unconfirmedCheckpoint);
  if (videoDecoder->LastPictureWhole()) {
    flv::ScrubCache::Process().PutCheckpoint(scrubOwner, unconfirmedFrame, std::move(snapshot));
  }
}

void FlvClipReader::FollowInBackground(std::uint32_t target) {
  if (!backgroundCheckpoints || reordering || !videoDecoder || !file || openedPath.empty()) return;
  flv::CheckpointBuilder& builder = flv::CheckpointBuilder::Process();
  // The index grows with the requests; once the worker has been through what it has, each request walks
  // some more of the file for it.
  if (!scanComplete && builder.JobFinished(scrubOwner)) ScanTags(kGrowthVideoTags);
  if (!builder.HasJob(scrubOwner, videoIndex.size())) {
    flv::CheckpointJob job;
    job.owner = scrubOwner;
    job.path = openedPath;
    job.accessFlags = openedAccess;
    job.shareFlags = openedShare;
    job.codecId = videoCodecState;
    job.settings = videoSettings;
    job.outputSize = {Width(), Height()};
    job.frames.reserve(videoIndex.size());
    for (const VideoIndexEntry& entry : videoIndex) {
      job.frames.push_back({entry.offset, entry.size, entry.timestamp, entry.keyIndex, entry.disposable});
    }
    builder.Submit(std::move(job));
    handedToBackground = true;
  }
  builder.FollowRequest(scrubOwner, target, decodeCosts, checkpointBytes);
}

void FlvClipReader::StopBackground() {
  if (!handedToBackground) return;
  flv::CheckpointBuilder::Process().Cancel(scrubOwner);
  handedToBackground = false;
}

bool FlvClipReader::DecodeFrame(std::uint32_t target, const PictureRows& hostRows,
                                std::optional<std::uint32_t> previousRequest) {
  const std::uint32_t width = Width();
  const std::uint32_t height = Height();
  const std::uint32_t key = videoIndex[target].keyIndex;
  std::uint32_t start = FirstFrameToDecode(key, lastDecodedIndex, target);
  // A checkpoint waiting for the decode after it goes unless this run starts with that decode.
  if (unconfirmedCheckpoint && (lastDecodedIndex != unconfirmedFrame || start != unconfirmedFrame + 1)) {
    unconfirmedCheckpoint.reset();
  }
  // The latest checkpoint after what the decoder holds (or after the key frame) and before the
  // target saves the decodes up to it.
  flv::ScrubCache& cache = flv::ScrubCache::Process();
  const std::uint32_t interval =
      CheckpointInterval(width, height, GroupLength(target), checkpointBytes, cache.Budget(), decodeCosts);
  std::optional<flv::ScrubCache::Checkpoint> checkpoint;
  if (interval != 0 && target > start) checkpoint = cache.FindCheckpoint(scrubOwner, start, target - 1);

  // Until the run completes the decoders hold no picture that a later request could build on.
  lastDecodedIndex.reset();
  if (checkpoint) {
    unconfirmedCheckpoint.reset();
    const std::uint64_t restoreStart = CostClockNow();
    if (videoDecoder->Restore(*checkpoint->snapshot)) {
      AddCost(decodeCosts.restore, restoreStart);
      start = checkpoint->frame + 1;
      decodingFrom = std::move(checkpoint->snapshot);
      // A checkpoint the background worker made tells the size before this instance made one.
      if (checkpointBytes == 0) checkpointBytes = decodingFrom->Bytes();
    } else {
      start = key;
    }
  }

  // Stepping backwards: the frames just before the target come next, so the run keeps them too.
  const bool backwards = previousRequest && *previousRequest == target + 1;
  const auto kept = static_cast<std::uint32_t>(PicturesKept(std::size_t{width} * 4 * height));
  const std::uint32_t keepFrom = backwards ? target + 1 - std::min(kept, target - start + 1) : target;

  const std::int64_t keptRow = std::int64_t{width} * 4;
  const codec::BgraTarget hostOutput{hostRows.first + (height > 0 ? (std::int64_t{height} - 1) * hostRows.step : 0),
                                     -hostRows.step};
  for (std::uint32_t i = start; i <= target; ++i) {
    std::shared_ptr<flv::DeliveredPicture> picture;
    codec::BgraTarget keptOutput;
    const codec::BgraTarget* output = nullptr;
    if (i == target) {
      output = &hostOutput;
    } else if (i >= keepFrom && (picture = NewKeptPicture())) {
      keptOutput = {picture->pixels.get() + (height > 0 ? (std::int64_t{height} - 1) * keptRow : 0), -keptRow};
      output = &keptOutput;
    } else if (videoIndex[i].disposable) {
      continue;  // a picture nothing predicts from cannot change the target: it is left out
    }
    const std::uint64_t decodeStart = CostClockNow();
    if (!DecodeVideoTag(videoIndex[i], output).ok()) {
      unconfirmedCheckpoint.reset();
      return false;
    }
    AddCost(output != nullptr ? decodeCosts.deliveredFrame : decodeCosts.passedFrame, decodeStart);
    if (unconfirmedCheckpoint) ConfirmCheckpoint();
    if (picture) cache.PutPicture(scrubOwner, i, std::move(picture));
    if (interval != 0 && i > key && (i - key) % interval == 0 && !videoIndex[i].disposable &&
        !cache.HasCheckpoint(scrubOwner, i)) {
      TakeCheckpoint(i);
    }
  }
  lastDecodedIndex = target;
  return true;
}

HostResult FlvClipReader::DeliverFrame(void** handlePlace, std::uint32_t target) {
  if (handlePlace == nullptr || suites.zpixCreator == nullptr || suites.zpix == nullptr) {
    return HostResult::NoInstanceOrFrame;
  }
  suites.zpixCreator->CreateFrameBuffer(handlePlace, host::kZPixAccess, host::kPixelFormatBgra,
                                        static_cast<std::int32_t>(Width()), static_cast<std::int32_t>(Height()), false,
                                        0, static_cast<std::int32_t>(pixelAspectNumerator),
                                        static_cast<std::int32_t>(pixelAspectDenominator));
  void* pixels = nullptr;
  const std::int32_t g = suites.zpix->GetPixelAddress(*handlePlace, host::kZPixAccess, &pixels);
  if (g < 0 || pixels == nullptr) return HostResult::NoInstanceOrFrame;

  const std::int64_t rowBytes = ((std::int64_t{Width()} + 15) & ~std::int64_t{15}) * 4;
  // The host's buffer is bottom-up: picture row 0 is its last row. Kept pictures hold the buffer's
  // rows in the buffer's order.
  const PictureRows hostRows{static_cast<std::uint8_t*>(pixels), rowBytes};
  const std::optional<std::uint32_t> previousRequest = lastRequested;
  lastRequested = target;
  if (CopyKeptPicture(target, hostRows)) {
    FollowInBackground(target);
    return static_cast<HostResult>(g);
  }

  videoDecoder->SetOutputSize({Width(), Height()});
  bool decoded = false;
  if (reordering) {
    // A decoder that reorders keeps state no snapshot can hold: key frames and kept pictures only.
    const codec::BgraTarget output{hostRows.first + (Height() > 0 ? (std::int64_t{Height()} - 1) * rowBytes : 0),
                                   -rowBytes};
    decoded = DecodeReorderedFrame(target, output);
  } else {
    decoded = DecodeFrame(target, hostRows, previousRequest);
  }
  if (!decoded) return HostResult::NoInstanceOrFrame;
  KeepPicture(target, hostRows);
  FollowInBackground(target);
  return static_cast<HostResult>(g);
}

HostResult FlvClipReader::ReadVideoFrame(host::VideoRequestRecord* record) {
  // Without video, or before the file information has found it, there is no frame to map a time to.
  if (!videoDecoder || videoIndex.empty() || frameTicks <= 0 || ticksPerSecond <= 0) {
    return HostResult::NoInstanceOrFrame;
  }
  const std::optional<std::uint32_t> target = FindFrameIndex(record);
  if (!target) return HostResult::NotHandled;
  return DeliverFrame(record->frameHandlePlace, *target);
}

}  // namespace FlvClipReader
