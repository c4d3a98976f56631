// Video delivery: the request's time to the nearest indexed tag, then decoding from its key frame,
// or on from the picture the decoder holds, into a new host frame buffer.
#include <algorithm>

#include "flv/flv_clip_reader.h"
#include "flv/frame_choice.h"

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
  if (!ReadTagData(entry.offset, entry.size)) return codec::VideoResult::Fail(codec::VideoStatus::Rejected, "short read");
  ++payloadsDecoded;
  codec::VideoResult result = videoDecoder->Send({tagBuffer.data(), entry.size, entry.timestamp});
  if (!result.ok()) return result;
  codec::PictureInfo info;
  result = videoDecoder->Receive(&info);
  if (!result.ok()) return result;
  return videoDecoder->Output(output);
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
  // The host's buffer is bottom-up: picture row 0 is its last row.
  const codec::BgraTarget output{
      static_cast<std::uint8_t*>(pixels) + (Height() > 0 ? (std::int64_t{Height()} - 1) * rowBytes : 0), -rowBytes};
  videoDecoder->SetOutputSize({Width(), Height()});
  if (reordering) return DecodeReorderedFrame(target, output) ? static_cast<HostResult>(g) : HostResult::NoInstanceOrFrame;

  const std::uint32_t start = FirstFrameToDecode(videoIndex[target].keyIndex, lastDecodedIndex, target);

  // Until the run completes the decoders hold no picture that a later request could build on.
  lastDecodedIndex.reset();
  for (std::uint32_t i = start; i <= target; ++i) {
    // A picture nothing predicts from cannot change the target: it is left out.
    if (i != target && videoIndex[i].disposable) continue;
    if (!DecodeVideoTag(videoIndex[i], i == target ? &output : nullptr).ok()) return HostResult::NoInstanceOrFrame;
  }
  lastDecodedIndex = target;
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
