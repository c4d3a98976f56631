// Stream information: what the file holds, checked against its timestamps and put in the host's terms.
#include <algorithm>
#include <cmath>
#include <limits>

#include "flv/flv_clip_reader.h"
#include "flv/stream_info.h"

namespace FlvClipReader {

using host::HostResult;

namespace {

constexpr std::uint32_t kFirstScanVideoTags = 500;
constexpr std::uint8_t kAlphaKindWithAlpha = 2;
constexpr std::uint8_t kAlphaKindOpaque = 5;
constexpr std::uint32_t kAudioSampleTypeFloat = 12;

// Milliseconds from the first to the last entry, as an unsigned 32-bit difference.
template <typename Entry>
std::uint32_t SpanMs(const std::vector<Entry>& index) {
  return index.back().timestamp - index.front().timestamp;
}

// Milliseconds from the first to the last frame in presentation order.
std::uint32_t FrameSpanMs(const FlvClipReader& reader) {
  return reader.FrameEntry(reader.FrameCount() - 1).presentation - reader.FrameEntry(0).presentation;
}

}  // namespace

RateEntry LookUpFrameRate(double frameRate) {
  const double product = frameRate * 1000.0;
  std::int32_t key = 0;
  if (std::isfinite(product) && product > -2147483649.0 && product < 2147483648.0) {
    key = static_cast<std::int32_t>(product);
  }
  switch (key) {
    case 0:
    case 29970: return {30000, 1001, 4};
    case 23976: return {24000, 1001, 1};
    case 24000: return {24, 1, 2};
    case 25000: return {25, 1, 3};
    case 30000: return {30, 1, 5};
    case 50000: return {50, 1, 6};
    case 59940: return {60000, 1001, 7};
    case 60000: return {60, 1, 8};
    default: return {static_cast<std::uint32_t>(key), 1000, 0};
  }
}

std::uint64_t CountFromDouble(double value) {
  // Not finite, negative, or beyond what any count field holds: 0.
  if (!(value >= 0.0 && value < 18446744073709551616.0)) return 0;
  return static_cast<std::uint64_t>(value);
}

double CheckedFrameRate(double frameRate, size_t entries, std::uint32_t spanMs) {
  if (entries == 0) return frameRate;
  const double estimate = static_cast<double>(entries - 1) * 1000.0 / spanMs;
  if (!std::isfinite(estimate)) return frameRate;  // one entry, or all at the same time
  // A rate that is no number at all (from the metadata) cannot be checked: the estimate replaces it.
  if (!std::isfinite(frameRate)) return estimate;
  const double deviation = (frameRate - estimate) / frameRate;
  return deviation > 0.05 || deviation < -0.05 ? estimate : frameRate;
}

HostResult FlvClipReader::GetFileInfo(host::FileInfoRecord* record) {
  // Without an open file (a fresh instance, or one closed since) the walk answers 2 unless it is complete.
  if (HostResult r = ScanTags(kFirstScanVideoTags); r != HostResult::Success) return r;
  // A file that does not end with a whole tag (cut short, or still being written) is walked to its end:
  // neither its metadata duration nor its last bytes tell what it holds.
  if (!tailIsTagEnd) {
    if (HostResult r = ScanTags(0); r != HostResult::Success) return r;
    durationSeconds = 0;
    metadataDurationSeconds = 0;
  }
  // The metadata duration stands until a derivation from the timestamps replaces it.
  if (durationSeconds == 0) durationSeconds = metadataDurationSeconds;

  if (!videoIndex.empty()) frameRate = CheckedFrameRate(frameRate, videoIndex.size(), FrameSpanMs(*this));

  std::uint64_t frameCount = videoIndex.size();
  if (!scanComplete && videoDecoder && !videoIndex.empty()) {
    if (lastVideoTimestamp != 0) {
      durationSeconds =
          static_cast<std::uint32_t>(lastVideoTimestamp - videoIndex.front().timestamp) / 1000.0 + 1.0 / frameRate;
    } else if (durationSeconds == 0) {
      if (HostResult r = ScanTags(0); r != HostResult::Success) return r;
      durationSeconds = FrameSpanMs(*this) / 1000.0;
    }
    frameCount = CountFromDouble(std::ceil(frameRate * durationSeconds));
  }

  if (videoIndex.empty()) {
    if (videoCodecState == kCodecUnsupported) return HostResult::UnsupportedVideoCodec;
    record->hasVideo = 0;
  } else {
    record->hasVideo = 1;
    record->width = Width();
    record->height = Height();
    record->pixelDepth = 32;
    record->fileType = host::kFlvFileType;
    record->zero18 = 0;
    record->alphaKind = videoDecoder && videoDecoder->HasAlpha() ? kAlphaKindWithAlpha : kAlphaKindOpaque;
    record->zero31 = 0;
    record->aspectNumerator = pixelAspectNumerator;
    record->aspectDenominator = pixelAspectDenominator;
    record->one54 = 1;
    record->zero70 = 0;
    record->zero214 = 0;
    const RateEntry rate = LookUpFrameRate(frameRate);
    record->videoRateScale = rate.scale;
    record->videoRateSampleSize = rate.sampleSize;
    ticksPerSecond = 0;
    frameTicks = 0;
    if (suites.time != nullptr) {
      std::int64_t ticks = 0;
      suites.time->QueryTickRate(&ticks);
      ticksPerSecond = ticks;
      if (rate.hostRateCode != 0) {
        std::int64_t oneFrame = 0;
        suites.time->QueryFrameTicks(rate.hostRateCode, &oneFrame);
        frameTicks = oneFrame;
      } else {
        frameTicks = ticksPerSecond / rate.scale * rate.sampleSize;
      }
    }
    record->videoDuration = static_cast<std::uint32_t>(frameCount * rate.sampleSize);
  }

  if (audioIndex.empty()) {
    record->hasAudio = 0;
  } else {
    record->hasAudio = 1;
    record->audioChannels = audioChannels;
    if (durationSeconds == 0) {
      if (HostResult r = ScanTags(0); r != HostResult::Success) return r;
      durationSeconds = SpanMs(audioIndex) / 1000.0;
    }
    // Sample 0 of the audio lies at time 0 of the video (its first indexed tag), or at the first audio tag.
    const std::int64_t base = videoIndex.empty() ? audioIndex.front().timestamp : videoIndex.front().timestamp;
    if (base != audioTimeBaseMs) {
      audioTimeBaseMs = base;
      audioPositionBefore.clear();  // the positions met so far counted from another time
    }
    const double frames = std::trunc(audioSampleRate * durationSeconds);
    std::int64_t totalFrames =
        std::isfinite(frames) && std::fabs(frames) < 9223372036854775808.0 ? static_cast<std::int64_t>(frames) : 0;
    // Without a metadata duration, once the walk is complete, the length covers the samples delivered: up
    // to the last tag's position and its length (taken as the spacing of the tags before it, at least one
    // codec frame).
    if (scanComplete && audioDecoder && metadataDurationSeconds == 0) {
      const auto last = static_cast<std::uint32_t>(audioIndex.size() - 1);
      const std::int64_t frame = std::max<std::uint32_t>(audioDecoder->SamplesPerFrame(), 1);
      const std::int64_t spacing = last > 0 ? AudioTagPosition(last) - AudioTagPosition(last - 1) : 0;
      totalFrames = std::max(totalFrames, AudioTagPosition(last) + std::clamp(spacing, frame, 10 * frame));
    }
    record->audioDuration = static_cast<std::uint64_t>(totalFrames);
    record->audioSampleRate = static_cast<float>(audioSampleRate);
    record->audioSampleType = kAudioSampleTypeFloat;
    record->one194 = 1;
    audioStage.SetUp(
        audioChannels, totalFrames,
        [this](std::uint32_t capacity, float* raw, std::uint32_t* produced) {
          return DecodeAudio(capacity, raw, produced);
        },
        [this](std::int64_t position, std::int64_t* startsAt) { return SeekAudio(position, startsAt); },
        [this](std::int64_t upTo) { return SkipAudioSilence(upTo); });
  }
  return record->hasVideo != 0 || record->hasAudio != 0 ? HostResult::Success : HostResult::NoStreams;
}

}  // namespace FlvClipReader
