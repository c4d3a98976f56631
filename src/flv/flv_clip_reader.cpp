#include "flv/flv_clip_reader.h"

#include <cstring>
#include <new>

#include "flv/byte_order.h"
#include "flv/tag_chain.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace FlvClipReader {

using host::HostResult;

FlvClipReader::FlvClipReader() {
  videoSettings.clock = {platform::ReadPerformanceCounter, platform::PerformanceCounterFrequency()};
  costClock = videoSettings.clock;
}

FlvClipReader::~FlvClipReader() {
  // Release normally ran already; this only frees what a host that skipped it left behind.
  ForgetDecodedFrames();
  DestroyVideoDecoders();
  DestroyAudioDecoder();
  ZtDisposePtr(audioBytes.data);
  audioBytes = {};
}

void FlvClipReader::DestroyFile() {
  if (file) file->Close();
  file.reset();
}

HostResult FlvClipReader::Open(host::FileRefPlace fileRef, const host::FileOpenRecord* record) {
  host::ObtainSuites(hostRecord, suites);

  // A host that opens again without closing first must not leak the earlier file.
  DestroyFile();
  file.reset(new (std::nothrow) Vex::File);
  if (!file) return HostResult::OutOfMemory;

  const std::uint32_t flags =
      record->accessRequest == 1 ? (Vex::kFileAccessRead | Vex::kFileAccessReadGrowing) : Vex::kFileAccessRead;
  const std::uint32_t share =
      record->accessRequest == 1 ? (Vex::kFileShareRead | Vex::kFileShareWrite) : Vex::kFileShareRead;
  if (file->Create(record->path, flags, share, Vex::kFileOpenExisting, Vex::kFileAttributeSequential, false) < 0) {
    DestroyFile();
    fileRef.Store(host::FileRefPlace::kClosed);
    return HostResult::FileError;
  }
  fileRef.Store(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(file.get())));
  openedPath = record->path;
  openedAccess = flags;
  openedShare = share;

  // A file changed or replaced since it was last opened (another modification time or size) answers as it
  // would to a fresh instance: everything learnt from the old one is forgotten.
  std::uint64_t modified = 0;
  const bool timeKnown = file->GetLastModificationTime(&modified) >= 0;
  const std::uint64_t size = file->SizeOnDisk();
  if (openedBefore && ((timeKnown && modified != fileTime) || size != fileSizeAtOpen)) ForgetFile();
  openedBefore = true;
  if (timeKnown) fileTime = modified;
  fileSizeAtOpen = size;

  if (!headerRead) {
    const HostResult result = ReadHeader();
    if (result != HostResult::Success) {
      DestroyFile();
      fileRef.Store(host::FileRefPlace::kClosed);
      return result;
    }
    headerRead = true;
  }
  return HostResult::Success;
}

HostResult FlvClipReader::Close(host::FileRefPlace fileRef) {
  if (fileRef.Load() == host::FileRefPlace::kClosed || closing) return HostResult::Success;
  closing = true;
  StopBackground();
  DestroyFile();
  fileRef.Store(host::FileRefPlace::kClosed);
  host::ReturnSuites(hostRecord, suites);
  closing = false;
  return HostResult::Success;
}

HostResult FlvClipReader::Release(host::FileRefPlace fileRef) {
  headerRead = false;
  if (videoDecoder) {
    ClearVideoIndex();
    DestroyVideoDecoders();
  }
  if (audioDecoder || IsDecodableAudioState(audioCodecState)) {
    audioIndex.clear();
    DestroyAudioDecoder();
    ZtDisposePtr(audioBytes.data);
    audioBytes = {};
  }
  return Close(fileRef);
}

void FlvClipReader::ForgetFile() {
  // What the host set up (its record, the suites, the decoder settings) stays.
  ClearVideoIndex();
  DestroyVideoDecoders();
  DestroyAudioDecoder();
  ZtDisposePtr(audioBytes.data);
  audioBytes = {};
  decodeCosts = {};  // measured on the old file's pictures
  pixelAspectNumerator = 1;
  pixelAspectDenominator = 1;
  frameTicks = 0;
  ticksPerSecond = 0;
  frameRate = 0;
  durationSeconds = 0;
  metadataDurationSeconds = 0;
  audioChannels = 0;
  audioSampleRate = 0;
  headerRead = false;
  scanComplete = false;
  walkReachedFileEnd = false;
  walkEndFileSize = 0;
  codedWidth = 0;
  codedHeight = 0;
  metadataWidth = 0;
  metadataHeight = 0;
  nextTagOffset = 0;
  videoCodecState = kCodecUnknown;
  videoFailure.clear();
  reordering = false;
  lastVideoTimestamp = 0;
  tailIsTagEnd = true;
  audioIndex.clear();
  audioCursor = 0;
  audioCodecState = kCodecUnknown;
  audioSilenceFrames = 0;
  audioStreamEnded = false;
  audioDecodeFailures = 0;
  audioTimeBaseMs = 0;
  audioProducedPos = 0;
  audioTrimFrames = 0;
  audioPositionBefore.clear();
  audioStage = AudioHandler{};
  tagBuffer.clear();
}

void FlvClipReader::ReturnObtainedSuites() { host::ReturnSuites(hostRecord, suites); }

HostResult FlvClipReader::ReadHeader() {
  if (!file || file->SetFilePointer(0, Vex::kFileFromStart) < 0) return HostResult::FileError;
  // "FLV", version, flags, data offset.
  std::uint8_t header[9];
  std::uint32_t got = 0;
  if (file->Read(header, sizeof header, &got) < 0 || got < 3 || std::memcmp(header, "FLV", 3) != 0) {
    return HostResult::FileError;
  }
  // A file too short to hold the data offset is no FLV either.
  if (got < sizeof header) return HostResult::FileError;
  nextTagOffset = ReadBe32(header + 5);
  FindLastVideoTimestamp();
  return HostResult::Success;
}

// Walks the back pointers from the end of the file to the last video tag; each back pointer must lead
// to a tag header that fits it. A file whose last bytes are no such back pointer (cut inside a tag, or
// with garbage at the end) is noted in tailIsTagEnd. Any failed seek or read ends the walk quietly;
// lastVideoTimestamp then keeps its value.
void FlvClipReader::FindLastVideoTimestamp() {
  tailIsTagEnd = false;
  const std::uint64_t size = file->SizeOnDisk();
  if (size < 4) return;
  std::uint64_t backPointerOffset = size - 4;
  for (bool last = true;; last = false) {
    std::uint8_t bytes[kTagHeaderSize + 1];
    std::uint32_t got = 0;
    if (file->SetFilePointer(static_cast<std::int64_t>(backPointerOffset), Vex::kFileFromStart) < 0 ||
        file->Read(bytes, 4, &got) < 0 || got != 4) {
      return;
    }
    const std::uint32_t backPointer = ReadBe32(bytes);
    if (backPointer == 0) {
      tailIsTagEnd = tailIsTagEnd || last;  // a file of no tags at all
      return;
    }
    // The tag in front: 11 + data size bytes before the back pointer (4 fewer from writers that count the
    // back pointer's own bytes).
    std::optional<std::uint64_t> tagOffset;
    std::uint32_t dataSize = 0;
    for (const std::uint32_t length : {backPointer, backPointer - 4}) {
      if (length < kTagHeaderSize || length > backPointerOffset) continue;
      const std::uint64_t at = backPointerOffset - length;
      if (file->SetFilePointer(static_cast<std::int64_t>(at), Vex::kFileFromStart) < 0 ||
          file->Read(bytes, sizeof bytes, &got) < 0 || got < kTagHeaderSize) {
        return;
      }
      if (IsPlausibleTagHeader(bytes, kTagHeaderSize) && ReadBe24(bytes + 1) + kTagHeaderSize == length) {
        tagOffset = at;
        dataSize = ReadBe24(bytes + 1);
        break;
      }
    }
    if (!tagOffset) return;
    if (last) tailIsTagEnd = true;
    if (bytes[0] == kTagVideo && IsPictureTag(dataSize, got > kTagHeaderSize ? bytes[kTagHeaderSize] : 0)) {
      // Video info / command tags are no pictures: the walk goes on to the tag before them.
      lastVideoTimestamp = TagTimestamp(bytes);
      return;
    }
    if (*tagOffset < 4) return;
    backPointerOffset = *tagOffset - 4;
  }
}

}  // namespace FlvClipReader
