// Audio delivery: the audio stage hands out what it holds and refills itself by feeding the MP3
// tags' bytes, in file order, to the MP3 decoder; past the end of the stream it gives silence.
#include <algorithm>
#include <cstring>

#include "flv/flv_clip_reader.h"
#include "audio/mp3/mp3_decoder.h"
#include "platform/memory.h"

namespace FlvClipReader {

using host::HostResult;

namespace {
constexpr std::uint32_t kGrowthVideoTags = 500;
constexpr std::uint32_t kAncillaryBytes = 4096;
}  // namespace

HostResult FlvClipReader::ReadAudio(host::AudioRequestRecord* record) {
  float** buffers = record->channelBuffers;
  if (!audioStage.ready() || buffers == nullptr) return HostResult::AudioDecodeFailed;
  return static_cast<HostResult>(audioStage.Deliver(record->position, record->frameCount, buffers));
}

int FlvClipReader::DecodeMp3Frames(std::uint32_t capacityFrames, float* raw, std::uint32_t* framesProduced) {
  *framesProduced = 0;
  if (mp3Decoder == nullptr || audioChannels == 0) return static_cast<int>(HostResult::AudioDecodeFailed);
  const std::uint32_t room = capacityFrames * audioChannels;  // samples
  std::uint8_t ancillary[kAncillaryBytes];

  for (;;) {
    // What is held is decoded first: a tag may carry more than one frame, and the decoder may still
    // hold samples of the last one.
    std::uint32_t consumed = 0;
    std::uint32_t produced = 0;
    std::int32_t outputMode = 0;
    std::uint32_t ancillaryLength = 0;
    const mp3::Mp3Result result =
        mp3::DecodeMp3(mp3Decoder, reinterpret_cast<const std::uint8_t*>(audioBytes.data), audioBytes.held,
                       &consumed, raw, static_cast<std::int32_t>(room), &produced, &outputMode, 0, 0, ancillary,
                       &ancillaryLength);
    if (result != mp3::Mp3Result::Ok && result != mp3::Mp3Result::NoOutput) {
      *framesProduced = produced / audioChannels;
      return static_cast<int>(HostResult::AudioDecodeFailed);
    }
    if (consumed > 0) {
      std::memmove(audioBytes.data, audioBytes.data + consumed, audioBytes.held - consumed);
      audioBytes.held -= consumed;
    }
    if (produced > 0) {
      *framesProduced = produced / audioChannels;
      return 0;
    }

    if (audioCursor >= audioIndex.size()) {
      // The walk goes on (also past the end of a file that has grown since it ended).
      const std::uint32_t n = static_cast<std::uint32_t>(audioIndex.size());
      const bool complete = scanComplete;
      ScanTags(std::max(audioCursor - n + 1, kGrowthVideoTags));
      if (audioCursor >= audioIndex.size()) {
        if (!complete && !scanComplete) return static_cast<int>(HostResult::AudioDecodeFailed);
        std::fill(raw, raw + room, 0.0f);  // the stream has ended: silence
        *framesProduced = capacityFrames;
        return 0;
      }
    }

    // Room for twice the tag's bytes behind those held.
    const AudioIndexEntry entry = audioIndex[audioCursor];
    const std::uint64_t needed = std::uint64_t{audioBytes.held} + 2 * std::uint64_t{entry.size};
    if (needed > UINT32_MAX) return static_cast<int>(HostResult::OutOfMemory);
    if (audioBytes.data == nullptr) {
      audioBytes.data = ZtNewPtr(static_cast<std::uint32_t>(needed));
      if (audioBytes.data == nullptr) return static_cast<int>(HostResult::OutOfMemory);
      audioBytes.capacity = static_cast<std::uint32_t>(needed);
    } else if (needed > audioBytes.capacity) {
      // A block that cannot grow stays as it was, with the bytes it holds.
      if (!ZtSetPtrSize(&audioBytes.data, static_cast<std::uint32_t>(needed))) {
        return static_cast<int>(HostResult::OutOfMemory);
      }
      audioBytes.capacity = static_cast<std::uint32_t>(needed);
    }
    ++audioCursor;
    std::uint32_t got = 0;
    if (file && file->SetFilePointer(static_cast<std::int64_t>(entry.offset), Vex::kFileFromStart) >= 0 &&
        file->Read(audioBytes.data + audioBytes.held, entry.size, &got) >= 0) {
      audioBytes.held += got;
    }
  }
}

}  // namespace FlvClipReader
