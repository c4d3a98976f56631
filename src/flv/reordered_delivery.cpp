// Video delivery for a decoder whose pictures come out in another order than their tags: a run of
// tags from a key frame goes on for as long as requests move forward, each tag decoded once; the
// picture wanted is the one that comes out with the frame's presentation time.
#include "flv/flv_clip_reader.h"

namespace FlvClipReader {

namespace {

constexpr std::uint32_t kGrowthVideoTags = 500;

// Whether presentation time a comes after b (32-bit times, as the tags hold them).
bool Later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

bool FlvClipReader::ReceiveUntil(std::uint32_t presentation, const codec::BgraTarget& output) {
  codec::PictureInfo info;
  while (videoDecoder->Receive(&info).ok()) {
    const auto time = static_cast<std::uint32_t>(info.timeMs);
    lastOutPresentation = time;
    // The picture wanted, or the first one after it when the stream lost it.
    if (time == presentation || Later(time, presentation)) return videoDecoder->Output(&output).ok();
    videoDecoder->Output(nullptr);
  }
  return false;
}

codec::VideoResult FlvClipReader::SendEntry(std::uint32_t index) {
  const VideoIndexEntry& entry = videoIndex[index];
  if (!ReadTagData(entry.offset, entry.size))
    return codec::VideoResult::Fail(codec::VideoStatus::Rejected, "short read");
  ++payloadsDecoded;
  return videoDecoder->Send({tagBuffer.data(), entry.size, entry.timestamp});
}

bool FlvClipReader::DecodeReorderedFrame(std::uint32_t target, const codec::BgraTarget& output) {
  const std::uint32_t wanted = FrameToEntry(target);
  // The frame whose picture the decoder still holds is written again.
  if (lastDecodedIndex == target) return videoDecoder->Output(&output).ok();
  lastDecodedIndex.reset();
  const std::uint32_t presentation = videoIndex[wanted].presentation;
  const std::uint32_t key = videoIndex[wanted].keyIndex;
  // The run goes on when it has reached the target's key frame (or that comes next) and the target's
  // picture has not come out yet (pictures come out in presentation order).
  const bool goOn =
      lastSentEntry && *lastSentEntry + 1 >= key && (!lastOutPresentation || Later(presentation, *lastOutPresentation));
  std::uint32_t next = key;
  if (goOn) {
    next = *lastSentEntry + 1;
    if (ReceiveUntil(presentation, output)) {
      lastDecodedIndex = target;
      return true;
    }
  } else {
    videoDecoder->Flush();
    lastSentEntry.reset();
    lastOutPresentation.reset();
    lastSentConfiguration = kNoConfiguration;
  }
  for (;; ++next) {
    if (next >= videoIndex.size() && !scanComplete) ScanTags(kGrowthVideoTags);
    if (next >= videoIndex.size()) break;
    // The configuration the tag needs goes first; a new one may make held pictures come out.
    const std::uint32_t configuration = videoIndex[next].configIndex;
    if (configuration != kNoConfiguration && configuration != lastSentConfiguration) {
      const ConfigurationEntry& c = configurationIndex[configuration];
      if (!ReadTagData(c.offset, c.size)) return false;
      const codec::VideoResult sent = videoDecoder->Send({tagBuffer.data(), c.size, c.timestamp});
      if (sent.status == codec::VideoStatus::Unsupported || sent.status == codec::VideoStatus::NoMemory) return false;
      lastSentConfiguration = configuration;
      if (ReceiveUntil(presentation, output)) break;
    }
    const codec::VideoResult sent = SendEntry(next);
    lastSentEntry = next;
    // A damaged tag does not end the run: later pictures (or the decoder's concealment) still come.
    if (sent.status == codec::VideoStatus::Unsupported || sent.status == codec::VideoStatus::NoMemory) return false;
    if (ReceiveUntil(presentation, output)) {
      lastDecodedIndex = target;
      return true;
    }
  }
  if (next >= videoIndex.size()) {
    // The end of the stream: the pictures the decoder still holds come out (a later request for one
    // of them goes on taking them).
    videoDecoder->Drain();
    if (ReceiveUntil(presentation, output)) {
      lastDecodedIndex = target;
      return true;
    }
    return false;
  }
  lastDecodedIndex = target;
  return true;
}

}  // namespace FlvClipReader
