// The tag index: a forward walk over the tag chain that can stop after a number of video tags and
// resume later, settling the codecs, creating the decoders and probing the picture size on the way.
#include <algorithm>
#include <new>
#include <vector>

#include "codec/registry.h"
#include "flv/byte_order.h"
#include "flv/flv_clip_reader.h"
#include "flv/metadata.h"
#include "flv/tag_chain.h"

namespace FlvClipReader {

using host::HostResult;

namespace {

constexpr std::uint8_t kKeyFrameBit = 0x10;
// Tags the audio probe may read before it gives up on a stream that never says what it is.
constexpr size_t kMaxProbeTags = 4096;

}  // namespace

HostResult FlvClipReader::ScanFailed() {
  scanComplete = true;
  walkReachedFileEnd = false;  // a failed walk is not taken up again
  return HostResult::FileError;
}

void FlvClipReader::SettleVideoCodec(const std::vector<std::uint8_t>& data) {
  const std::uint8_t codec = data[0] & 0x0F;
  videoDecoder = codec::CreateVideoDecoder(codec, videoSettings);
  if (!videoDecoder) {
    videoCodecState = kCodecUnsupported;
    return;
  }
  videoCodecState = codec;
  ProbePictureSize(data);
}

bool FlvClipReader::ProbePictureSize(const std::vector<std::uint8_t>& data) {
  codec::PictureSize probed;
  const codec::VideoResult probe = videoDecoder->Probe(data.data(), static_cast<std::uint32_t>(data.size()), &probed);
  if (probe.status == codec::VideoStatus::Unsupported) {
    // A stream the decoder does not handle (or cannot start): no video, for the reason it gives.
    videoFailure = probe.reason;
    videoDecoder.reset();
    videoCodecState = kCodecUnsupported;
    return false;
  }
  // A rejected tag, or a size of 0, settles nothing: the next key frame is probed.
  if (!probe.ok() || probed.width == 0 || probed.height == 0) return false;
  codedWidth = probed.width;
  codedHeight = probed.height;
  reordering = videoDecoder->ReordersPictures();
  const codec::PixelAspect aspect = videoDecoder->Aspect();
  if (aspect.numerator != 0 && aspect.denominator != 0) {
    pixelAspectNumerator = aspect.numerator;
    pixelAspectDenominator = aspect.denominator;
  }
  return true;
}

namespace {

// Reads up to `size` bytes at `offset`; false on a failed seek or read (a short read at the end is no failure).
bool ReadAt(Vex::File& file, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* got) {
  *got = 0;
  return file.SetFilePointer(static_cast<std::int64_t>(offset), Vex::kFileFromStart) >= 0 &&
         file.Read(buffer, size, got) >= 0;
}

constexpr std::uint32_t kSearchChunk = 64 * 1024;

}  // namespace

std::optional<std::uint64_t> FlvClipReader::FindNextTag(std::uint64_t from, std::uint64_t fileSize, bool* failed) {
  // Candidates are tag headers whose data lies within the file and is followed by a fitting back pointer.
  std::vector<std::uint8_t> chunk(kSearchChunk + kTagHeaderSize);
  for (std::uint64_t start = from; start + kTagHeaderSize <= fileSize; start += kSearchChunk) {
    std::uint32_t got = 0;
    if (!ReadAt(*file, start, chunk.data(), static_cast<std::uint32_t>(chunk.size()), &got)) {
      *failed = true;
      return std::nullopt;
    }
    for (std::uint32_t i = 0; i < kSearchChunk && i + kTagHeaderSize <= got; ++i) {
      const std::uint8_t* header = chunk.data() + i;
      if (!IsPlausibleTagHeader(header, kTagHeaderSize)) continue;
      const std::uint32_t dataSize = ReadBe24(header + 1);
      const std::uint64_t tagEnd = start + i + kTagHeaderSize + dataSize;
      if (tagEnd + 4 > fileSize) continue;
      std::uint8_t backPointer[4];
      std::uint32_t bpGot = 0;
      if (!ReadAt(*file, tagEnd, backPointer, 4, &bpGot)) {
        *failed = true;
        return std::nullopt;
      }
      if (bpGot == 4 && FitsBackPointer(ReadBe32(backPointer), dataSize)) return start + i;
    }
  }
  return std::nullopt;
}

void FlvClipReader::AddVideoEntry(const VideoIndexEntry& entry) {
  const auto index = static_cast<std::uint32_t>(videoIndex.size());
  videoIndex.push_back(entry);
  if (!reordering) return;
  // Tags come in decode order, so an entry moves back past a few at most; equal times keep file order.
  std::size_t at = presentationOrder.size();
  while (at > 0 &&
         static_cast<std::int32_t>(videoIndex[presentationOrder[at - 1]].presentation - entry.presentation) > 0) {
    --at;
  }
  presentationOrder.insert(presentationOrder.begin() + static_cast<std::ptrdiff_t>(at), index);
}

void FlvClipReader::ClearVideoIndex() {
  videoIndex.clear();
  configurationIndex.clear();
  presentationOrder.clear();
  lastDecodedIndex.reset();
  lastSentEntry.reset();
  lastSentConfiguration = kNoConfiguration;
  lastOutPresentation.reset();
  ForgetDecodedFrames();
}

HostResult FlvClipReader::ScanTags(std::uint32_t videoLimit) {
  if (scanComplete) {
    // A walk that ended at the end of a file that has grown since goes on from where it ended.
    if (!walkReachedFileEnd || !file || file->SizeOnDisk() <= walkEndFileSize) return HostResult::Success;
    scanComplete = false;
  }
  if (!file) return HostResult::FileError;  // closed: nothing to walk, and nothing is given up
  const std::uint64_t fileSize = file->SizeOnDisk();
  const size_t audioCountBefore = audioIndex.size();
  std::uint32_t lastKey = videoIndex.empty() ? 0 : videoIndex.back().keyIndex;
  std::uint64_t backPointerOffset = nextTagOffset;

  std::uint32_t videoCount = 0;
  std::vector<std::uint8_t> data;
  const auto readData = [&](std::uint64_t offset, std::uint32_t size) {
    std::uint32_t got = 0;
    return ReadAt(*file, offset, data.data() + 1, size, &got) && got == size;
  };
  for (;;) {
    const std::uint64_t tagOffset = backPointerOffset + 4;
    // The file ends inside the back pointer or the tag header: the end of the walk for now.
    if (tagOffset + kTagHeaderSize > fileSize) break;
    std::uint8_t header[kTagHeaderSize + 1];  // the tag header and the first data byte
    std::uint32_t got = 0;
    if (!ReadAt(*file, tagOffset, header, sizeof header, &got)) return ScanFailed();
    if (got < kTagHeaderSize) break;  // the file shrank
    const std::uint8_t type = header[0];
    const std::uint32_t dataSize = ReadBe24(header + 1);
    const std::uint64_t dataOffset = tagOffset + kTagHeaderSize;  // the first data byte
    const std::uint64_t tagEnd = dataOffset + dataSize;

    // A tag stands when its data lies within the file and either the back pointer after it fits it or a
    // plausible tag header follows (so that back pointers that are merely wrong do not matter). A tag
    // that runs past the end of the file is the cut end of a file, or garbage: either way the walk looks
    // for the next tag after it.
    bool stands = IsKnownTagType(type) && tagEnd <= fileSize;
    if (stands && tagEnd + 4 < fileSize) {
      std::uint8_t after[4 + kTagHeaderSize];
      std::uint32_t afterGot = 0;
      if (!ReadAt(*file, tagEnd, after, sizeof after, &afterGot)) return ScanFailed();
      stands = (afterGot >= 4 && FitsBackPointer(ReadBe32(after), dataSize)) ||
               (afterGot > 4 && IsPlausibleTagHeader(after + 4, afterGot - 4));
    }
    // Where the walk goes on after this tag; the following back pointer unless the tag stands alone.
    std::uint64_t after = tagEnd;
    if (!stands) {
      bool failed = false;
      const std::optional<std::uint64_t> next = FindNextTag(tagOffset + 1, fileSize, &failed);
      if (failed) return ScanFailed();
      // A plausible tag that lies within the file, with the next tag found behind its data (or none), is
      // a tag followed by garbage: it stands, and the walk goes on at the next tag.
      const bool followedByGarbage =
          IsPlausibleTagHeader(header, got) && tagEnd <= fileSize && (!next || *next >= tagEnd + 4);
      if (!followedByGarbage) {
        if (!next) break;  // no further tag: the end, here
        backPointerOffset = *next - 4;
        continue;
      }
      if (next) after = *next - 4;  // else the walk ends behind it (and looks again if the file grows)
    }

    const std::uint32_t timestamp = TagTimestamp(header);
    const std::uint8_t first = header[kTagHeaderSize];
    bool stop = false;
    if (type == kTagAudio) {
      if (audioCodecState == kCodecUnknown && dataSize != 0) audioCodecState = first & kSoundFormatMask;
      // A tag with nothing but its first byte has nothing to decode. Every other one keeps its place
      // in a stream we decode, also when it is of another format (it becomes silence).
      if (dataSize > 1 && IsDecodableAudioState(audioCodecState))
        audioIndex.push_back({timestamp, dataSize, dataOffset});
    } else if (type == kTagVideo && IsPictureTag(dataSize, first)) {
      // The codec is settled by the first tag the container marks as a key frame; from then on the
      // decoder tells key frames from the tag's leading bytes. The picture size is settled by the first
      // key frame whose probe gives one (the settling tag, or a later key frame when its probe fails).
      bool settledHere = false;
      if (videoCodecState == kCodecUnknown && (first & kKeyFrameBit) != 0) {
        data.resize(dataSize);
        data[0] = first;
        if (!readData(dataOffset + 1, dataSize - 1)) return ScanFailed();
        SettleVideoCodec(data);
        settledHere = true;
      }
      if (videoDecoder) {
        std::uint32_t n = dataSize;
        if (!settledHere) {
          // The whole tag while no size is known, for the size probe of a key frame.
          if (codedWidth != 0) n = std::min(videoDecoder->KeyFrameProbeBytes(), dataSize);
          data.resize(std::max<std::uint32_t>(n, 1));
          data[0] = first;
          if (n > 1 && !readData(dataOffset + 1, n - 1)) return ScanFailed();
        }
        const codec::TagTraits traits = videoDecoder->ExamineTag(data.data(), n);
        // A key frame after probes that gave no size is probed in turn (which may find the stream unsupported).
        if (!settledHere && codedWidth == 0 && traits.key) ProbePictureSize(data);
        if (videoDecoder && traits.configuration) configurationIndex.push_back({timestamp, dataSize, dataOffset});
        // The index starts with the tag that settled the codec and the size, or else with the first key
        // frame after that: pictures before it cannot be decoded.
        if (videoDecoder && traits.picture && codedWidth != 0 && (settledHere || traits.key || !videoIndex.empty())) {
          const bool disposable = !traits.key && videoDecoder->IsDisposable(data.data(), n);
          if (traits.key) lastKey = static_cast<std::uint32_t>(videoIndex.size());
          const std::uint32_t configuration =
              configurationIndex.empty() ? kNoConfiguration : static_cast<std::uint32_t>(configurationIndex.size() - 1);
          AddVideoEntry({timestamp, dataSize, dataOffset, lastKey, disposable,
                         timestamp + static_cast<std::uint32_t>(traits.presentationOffsetMs), configuration});
        }
      }
      if (videoLimit != 0 && ++videoCount == videoLimit) stop = true;
    } else if (type == kTagScript && dataSize != 0) {
      data.resize(dataSize);
      data[0] = first;
      if (!readData(dataOffset + 1, dataSize - 1)) return ScanFailed();
      flv::ParseOnMetaData(data.data(), dataSize,
                           flv::MetadataTargets{frameRate, metadataDurationSeconds, metadataWidth, metadataHeight});
    }

    backPointerOffset = after;
    if (stop) {
      nextTagOffset = backPointerOffset;
      return FinishWalk(audioCountBefore);
    }
  }
  // The end of the file (or of its last tag): the walk is complete with what the file holds now; a later
  // request goes on from here when the file has grown.
  nextTagOffset = backPointerOffset;
  scanComplete = true;
  walkReachedFileEnd = true;
  walkEndFileSize = fileSize;
  return FinishWalk(audioCountBefore);
}

HostResult FlvClipReader::FinishWalk(size_t audioCountBefore) {
  if (!audioIndex.empty() && audioCountBefore == 0 && !audioDecoder && !ProbeAudio()) {
    audioCodecState = kCodecUnsupported;
    audioIndex.clear();
  }
  return HostResult::Success;
}

bool FlvClipReader::ProbeAudio() {
  audioDecoder = codec::CreateAudioDecoder(codec::SoundFormatOf(audioCodecState));
  if (!audioDecoder) return false;
  std::vector<std::uint8_t> data;
  for (size_t i = 0; i < audioIndex.size() && i < kMaxProbeTags; ++i) {
    const AudioIndexEntry& entry = audioIndex[i];
    try {
      data.resize(entry.size);
    } catch (const std::bad_alloc&) {
      break;
    }
    std::uint32_t got = 0;
    if (!ReadAt(*file, entry.offset, data.data(), entry.size, &got) || got != entry.size) break;
    if ((data[0] & kSoundFormatMask) != audioCodecState) continue;  // not of the stream's format
    codec::AudioFormat format;
    const codec::AudioResult result =
        audioDecoder->Probe({data.data(), entry.size, std::int64_t{entry.timestamp}}, &format);
    if (result.ok()) {
      if (format.channels == 0 || format.channels > kMaxAudioChannels || !(format.sampleRate > 0)) break;
      audioChannels = format.channels;
      audioSampleRate = format.sampleRate;
      return true;
    }
    if (result.status != codec::AudioStatus::NotYet) break;
  }
  DestroyAudioDecoder();
  return false;
}

void FlvClipReader::DestroyVideoDecoders() { videoDecoder.reset(); }

void FlvClipReader::DestroyAudioDecoder() { audioDecoder.reset(); }

}  // namespace FlvClipReader
