// The tag index: a forward walk over the tag chain that can stop after a number of video tags and
// resume later, settling the codecs, creating the decoders and probing the picture size on the way.
#include <algorithm>
#include <vector>

#include "codec/registry.h"
#include "flv/byte_order.h"
#include "flv/flv_clip_reader.h"
#include "flv/metadata.h"
#include "mp3/mp3_decoder.h"

namespace FlvClipReader {

using host::HostResult;

namespace {

constexpr std::uint8_t kKeyFrameBit = 0x10;
constexpr std::uint8_t kSoundFormatMask = 0xF0;

// Reads exactly `size` bytes; false on a failed or short read.
bool ReadExactly(Vex::File& file, void* buffer, std::uint32_t size) {
  std::uint32_t got = 0;
  return file.Read(buffer, size, &got) >= 0 && got == size;
}

}  // namespace

HostResult FlvClipReader::ScanFailed() {
  scanComplete = true;
  return HostResult::FileError;
}

bool FlvClipReader::SettleVideoCodec(const std::vector<std::uint8_t>& data) {
  const std::uint8_t codec = data[0] & 0x0F;
  videoDecoder = codec::CreateVideoDecoder(codec, videoSettings);
  if (!videoDecoder) {
    videoCodecState = kCodecUnsupported;
    return true;
  }
  videoCodecState = codec;
  codec::PictureSize probed;
  if (!videoDecoder->Probe(data.data(), static_cast<std::uint32_t>(data.size()), &probed).ok()) return false;
  flv::TakeSmallerSize(width, probed.width);
  flv::TakeSmallerSize(height, probed.height);
  return true;
}

HostResult FlvClipReader::ScanTags(std::uint32_t videoLimit) {
  if (scanComplete) return HostResult::Success;
  if (!file) return HostResult::FileError;  // closed: nothing to walk, and nothing is given up
  const std::uint64_t fileSize = file->SizeOnDisk();
  const size_t audioCountBefore = audioIndex.size();
  std::uint32_t lastKey = videoIndex.empty() ? 0 : videoIndex.back().keyIndex;
  std::uint64_t backPointerOffset = nextTagOffset;
  if (file->SetFilePointer(static_cast<std::int64_t>(backPointerOffset), Vex::kFileFromStart) < 0) {
    return ScanFailed();
  }

  std::uint32_t videoCount = 0;
  std::vector<std::uint8_t> data;
  while (!scanComplete) {
    std::uint8_t backPointer[4];
    std::uint32_t got = 0;
    if (file->Read(backPointer, sizeof backPointer, &got) < 0) return ScanFailed();
    if (got == 0 && backPointerOffset == fileSize) {
      scanComplete = true;  // the file ends right behind the last tag's data, without a back pointer
      break;
    }
    if (got != sizeof backPointer) return ScanFailed();
    std::uint8_t header[kTagHeaderSize + 1];  // the tag header and the first data byte
    if (file->Read(header, sizeof header, &got) < 0) return ScanFailed();
    if (got < sizeof header) {
      std::int64_t position = 0;
      if (file->GetFilePointer(&position) < 0 || static_cast<std::uint64_t>(position) != fileSize) {
        return ScanFailed();
      }
      scanComplete = true;  // the file ends inside a tag header: the normal end
      break;
    }
    const std::uint8_t type = header[0];
    const std::uint32_t dataSize = ReadBe24(header + 1);
    const std::uint32_t timestamp = TagTimestamp(header);
    const std::uint8_t first = header[kTagHeaderSize];
    const std::uint64_t dataOffset = backPointerOffset + 4 + kTagHeaderSize;  // the first data byte
    // Bytes still to skip to the next back pointer; -1 when the tag has no data and the byte read
    // as its first one already belongs to the next back pointer.
    std::int64_t rest = std::int64_t{dataSize} - 1;
    bool stop = false;

    if (type == kTagAudio) {
      if (audioCodecState == kCodecUnknown && dataSize != 0) audioCodecState = first & kSoundFormatMask;
      // A tag without MP3 bytes has nothing to decode.
      if (audioCodecState == kAudioCodecMp3 && dataSize > 1) {
        audioIndex.push_back({timestamp, dataSize - 1, dataOffset + 1});
      }
    } else if (type == kTagVideo && IsPictureTag(dataSize, first)) {
      // The codec is settled by the first tag the container marks as a key frame; from then on the
      // decoder tells key frames from the tag's leading bytes.
      bool settledHere = false;
      if (videoCodecState == kCodecUnknown && (first & kKeyFrameBit) != 0) {
        data.resize(dataSize);
        data[0] = first;
        if (!ReadExactly(*file, data.data() + 1, dataSize - 1)) return ScanFailed();
        rest = 0;
        if (!SettleVideoCodec(data)) return ScanFailed();
        settledHere = true;
      }
      if (videoDecoder) {
        std::uint32_t n = dataSize;
        if (!settledHere) {
          n = std::min(videoDecoder->KeyFrameProbeBytes(), dataSize);
          data.resize(std::max<std::uint32_t>(n, 1));
          data[0] = first;
          if (n > 1) {
            if (!ReadExactly(*file, data.data() + 1, n - 1)) return ScanFailed();
            rest -= n - 1;
          }
        }
        const bool key = videoDecoder->IsKeyFrame(data.data(), n);
        const bool disposable = !key && videoDecoder->IsDisposable(data.data(), n);
        if (key) lastKey = static_cast<std::uint32_t>(videoIndex.size());
        videoIndex.push_back({timestamp, dataSize, dataOffset, lastKey, disposable});
      }
      if (videoLimit != 0 && ++videoCount == videoLimit) stop = true;
    } else if (type == kTagScript && dataSize != 0) {
      data.resize(dataSize);
      data[0] = first;
      if (!ReadExactly(*file, data.data() + 1, dataSize - 1)) return ScanFailed();
      rest = 0;
      flv::ParseOnMetaData(data.data(), dataSize, flv::MetadataTargets{frameRate, durationSeconds, width, height});
    } else if (type != kTagAudio && type != kTagVideo && type != kTagScript && type != kTagSkipped) {
      scanComplete = true;  // an unknown tag type ends the chain
      break;
    }

    backPointerOffset = dataOffset + dataSize;
    if (stop) {
      nextTagOffset = backPointerOffset;
      break;
    }
    if (rest != 0 && file->SetFilePointer(rest, Vex::kFileFromCurrent) < 0) return ScanFailed();
  }

  if (audioCodecState == kAudioCodecMp3 && audioCountBefore == 0 && mp3Decoder == nullptr) {
    int result = 4;
    for (std::uint32_t n = 1024; n <= 4096 && result == 4; n *= 2) result = ProbeMp3(n);
    if (result != 0) {
      audioCodecState = kCodecUnsupported;
      audioIndex.clear();
    }
  }
  return HostResult::Success;
}

int FlvClipReader::ProbeMp3(std::uint32_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t m = 0;
  for (size_t i = 0; i < audioIndex.size() && m < n; ++i) {
    const AudioIndexEntry& entry = audioIndex[i];
    if (file->SetFilePointer(static_cast<std::int64_t>(entry.offset), Vex::kFileFromStart) < 0) break;
    std::uint32_t got = 0;
    if (file->Read(bytes.data() + m, std::min(entry.size, n - m), &got) < 0) break;
    m += got;
  }
  mp3::Mp3Result result = mp3::CreateMp3Decoder(&mp3Decoder, 0);
  if (result == mp3::Mp3Result::Ok) result = mp3::InitMp3Decoder(mp3Decoder, bytes.data(), m, 0, 0, 0);
  if (result == mp3::Mp3Result::Ok) {
    mp3::Mp3StreamInfo info;
    mp3::GetMp3StreamInfo(&info, mp3Decoder);
    audioChannels = static_cast<std::uint32_t>(info.channels);
    audioSampleRate = info.sampleRate;
  } else {
    DestroyMp3Decoder();  // each attempt starts from a new instance
  }
  return static_cast<int>(result);
}

void FlvClipReader::DestroyVideoDecoders() { videoDecoder.reset(); }

void FlvClipReader::DestroyMp3Decoder() { mp3::DestroyMp3Decoder(&mp3Decoder); }

}  // namespace FlvClipReader
