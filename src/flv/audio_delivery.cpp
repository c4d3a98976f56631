// Audio delivery: the audio stage hands out what it holds and refills itself by handing the audio
// tags, in file order, to the audio decoder; past the end of the stream it gives silence. A tag of
// another sound format than the stream's, or one the decoder cannot decode, becomes silence of its
// length, counted in audioDecodeFailures: the audio keeps its timing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/registry.h"
#include "flv/flv_clip_reader.h"
#include "platform/memory.h"

namespace FlvClipReader {

using host::HostResult;

namespace {
constexpr std::uint32_t kGrowthVideoTags = 500;
// The longest silence one tag stands for (a longer gap to the next tag is no tag's length).
constexpr double kMaxTagSilenceSeconds = 10.0;
}  // namespace

bool IsDecodableAudioState(std::uint8_t state) {
  return state != kCodecUnknown && state != kCodecUnsupported &&
         codec::IsAudioFormatDecodable(codec::SoundFormatOf(state));
}

HostResult FlvClipReader::ReadAudio(host::AudioRequestRecord* record) {
  float** buffers = record->channelBuffers;
  if (!audioStage.ready() || buffers == nullptr) return HostResult::AudioDecodeFailed;
  return static_cast<HostResult>(audioStage.Deliver(record->position, record->frameCount, buffers));
}

std::uint64_t FlvClipReader::SilenceFramesFor(std::uint32_t index) const {
  if (index + 1 >= audioIndex.size()) return audioDecoder ? audioDecoder->SamplesPerFrame() : 0;
  const std::int64_t ms = std::int64_t{audioIndex[index + 1].timestamp} - std::int64_t{audioIndex[index].timestamp};
  const double seconds = std::clamp(static_cast<double>(ms) / 1000.0, 0.0, kMaxTagSilenceSeconds);
  return static_cast<std::uint64_t>(std::llround(seconds * audioSampleRate));
}

int FlvClipReader::ReadAudioTag(const AudioIndexEntry& entry, std::uint32_t* got) {
  *got = 0;
  // Room for the tag, with as much again for the tags that follow.
  const std::uint32_t room =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * std::uint64_t{entry.size}, UINT32_MAX));
  if (audioBytes.data == nullptr) {
    audioBytes.data = ZtNewPtr(room);
    if (audioBytes.data == nullptr) return static_cast<int>(HostResult::OutOfMemory);
    audioBytes.capacity = room;
  } else if (entry.size > audioBytes.capacity) {
    // A block that cannot grow stays as it was.
    if (!ZtSetPtrSize(&audioBytes.data, room)) return static_cast<int>(HostResult::OutOfMemory);
    audioBytes.capacity = room;
  }
  audioBytes.held = 0;
  if (file && file->SetFilePointer(static_cast<std::int64_t>(entry.offset), Vex::kFileFromStart) >= 0 &&
      file->Read(audioBytes.data, entry.size, got) >= 0) {
    audioBytes.held = *got;
  } else {
    *got = 0;
  }
  return 0;
}

std::int64_t FlvClipReader::AudioTolerance() const {
  // Half a codec frame; for formats of single samples, the timestamps' own precision (a millisecond, and
  // one more for their rounding).
  const std::int64_t halfFrame = std::int64_t{audioDecoder ? audioDecoder->SamplesPerFrame() : 1} / 2;
  return std::max<std::int64_t>(halfFrame, std::llround(std::ceil(audioSampleRate * 0.002)));
}

std::int64_t FlvClipReader::AudioTagPosition(std::uint32_t index) const {
  const double ms = static_cast<double>(std::int64_t{audioIndex[index].timestamp} - audioTimeBaseMs);
  return std::llround(ms * audioSampleRate / 1000.0);
}

int FlvClipReader::DecodeAudio(std::uint32_t capacityFrames, float* raw, std::uint32_t* framesProduced) {
  *framesProduced = 0;
  if (!audioDecoder || audioChannels == 0) return static_cast<int>(HostResult::AudioDecodeFailed);

  for (;;) {
    if (audioSilenceFrames > 0) {
      const std::uint32_t frames =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(audioSilenceFrames, capacityFrames));
      std::fill(raw, raw + std::size_t{frames} * audioChannels, 0.0f);
      audioSilenceFrames -= frames;
      audioProducedPos += frames;
      *framesProduced = frames;
      return 0;
    }
    // What the decoder holds comes first: a tag may give more samples than one fill takes. Samples that
    // overlap audio already delivered (the stream running ahead of its timestamps) are dropped.
    std::uint32_t frames = 0;
    if (audioDecoder->Receive(raw, capacityFrames, &frames).ok() && frames > 0) {
      if (audioTrimFrames > 0) {
        const auto drop = static_cast<std::uint32_t>(std::min<std::uint64_t>(audioTrimFrames, frames));
        audioTrimFrames -= drop;
        frames -= drop;
        std::memmove(raw, raw + std::size_t{drop} * audioChannels, std::size_t{frames} * audioChannels * sizeof(float));
        if (frames == 0) continue;
      }
      audioProducedPos += frames;
      *framesProduced = frames;
      return 0;
    }

    if (audioCursor >= audioIndex.size()) {
      // The walk goes on (also past the end of a file that has grown since it ended).
      const std::uint32_t n = static_cast<std::uint32_t>(audioIndex.size());
      const bool complete = scanComplete;
      ScanTags(std::max(audioCursor - n + 1, kGrowthVideoTags));
      if (audioCursor >= audioIndex.size()) {
        if (!complete && !scanComplete) return static_cast<int>(HostResult::AudioDecodeFailed);
        audioStreamEnded = true;
        std::fill(raw, raw + std::size_t{capacityFrames} * audioChannels, 0.0f);  // the stream has ended: silence
        audioProducedPos += capacityFrames;
        *framesProduced = capacityFrames;
        return 0;
      }
    }

    // The tag's samples belong at its timestamp. Within half a codec frame of it they follow the samples
    // before them without a break; a gap is filled with silence, and audio running ahead is trimmed.
    const std::uint32_t index = audioCursor;
    if (index == audioPositionBefore.size()) audioPositionBefore.push_back(audioProducedPos);
    const std::int64_t drift = AudioTagPosition(index) - audioProducedPos;
    const std::int64_t tolerance = AudioTolerance();
    const std::uint64_t gap = drift > tolerance ? static_cast<std::uint64_t>(drift) : 0;
    const std::uint64_t trim = drift < -tolerance ? static_cast<std::uint64_t>(-drift) : 0;

    // A tag that cannot be read into memory stays next, for the retry of the request.
    const AudioIndexEntry entry = audioIndex[index];
    std::uint32_t got = 0;
    if (const int result = ReadAudioTag(entry, &got); result != 0) return result;
    ++audioCursor;
    audioStreamEnded = false;
    audioSilenceFrames = gap;
    audioTrimFrames = trim;
    const auto* data = reinterpret_cast<const std::uint8_t*>(audioBytes.data);
    if (got == 0 || (data[0] & kSoundFormatMask) != audioCodecState) {
      ++audioDecodeFailures;
      const std::uint64_t length = SilenceFramesFor(index);
      audioSilenceFrames += length > audioTrimFrames ? length - audioTrimFrames : 0;
      audioTrimFrames = 0;
      continue;
    }
    // A rejected tag comes out of the decoder as silence of its length.
    if (!audioDecoder->Send({data, got, std::int64_t{entry.timestamp}}).ok()) ++audioDecodeFailures;
  }
}

int FlvClipReader::SeekAudio(std::int64_t position, std::int64_t* startsAt) {
  if (!audioDecoder) return static_cast<int>(HostResult::AudioDecodeFailed);
  // Decoding starts this many samples before the position, so that the decoder's state (the bit
  // reservoir and filter bank of MP3, the overlap of transform codecs) has settled at the position.
  const std::int64_t settle = 4 * std::int64_t{std::max<std::uint32_t>(audioDecoder->SamplesPerFrame(), 1)};
  // The last tag met so far that starts early enough (positions only grow along the tags), and at least
  // four tags before the one that holds the position: silence between tags settles nothing.
  const auto lastAtOrBefore = [this](std::int64_t at) -> std::uint32_t {
    const auto it = std::upper_bound(audioPositionBefore.begin(), audioPositionBefore.end(), at);
    return it == audioPositionBefore.begin() ? 0 : static_cast<std::uint32_t>(it - audioPositionBefore.begin() - 1);
  };
  const std::uint32_t holding = lastAtOrBefore(position);
  const std::uint32_t k = std::min(lastAtOrBefore(position - settle), holding >= 4 ? holding - 4 : 0);
  // Decoding on from where it stands is as good when that lies between the tag and the position.
  const bool onFromHere = audioCursor > k && audioProducedPos <= position;
  if (!onFromHere) {
    audioDecoder->Reset();
    audioCursor = k;
    audioProducedPos = audioPositionBefore.empty() ? 0 : audioPositionBefore[k];
    audioSilenceFrames = 0;
    audioTrimFrames = 0;
    audioStreamEnded = false;
  }
  *startsAt = audioProducedPos;
  return 0;
}

std::int64_t FlvClipReader::SkipAudioSilence(std::int64_t upTo) {
  if (upTo <= audioProducedPos) return audioProducedPos;
  const auto wanted = static_cast<std::uint64_t>(upTo - audioProducedPos);
  if (audioStreamEnded && scanComplete && audioCursor >= audioIndex.size()) {
    audioProducedPos = upTo;
  } else if (audioSilenceFrames > 0) {
    const std::uint64_t n = std::min(audioSilenceFrames, wanted);
    audioSilenceFrames -= n;
    audioProducedPos += static_cast<std::int64_t>(n);
  }
  return audioProducedPos;
}

}  // namespace FlvClipReader
