#pragma once
// Drives one FlvClipReader in-process, playing the host's part: the Time and ZPix suites, host
// frame buffers (bottom-up rows of 4 x width rounded up to 16), records, a file on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "flv/flv_clip_reader.h"
#include "flvwriter/flv_writer.h"
#include "platform/strings.h"

namespace flvtest {

inline constexpr std::int64_t kTickRate = 254016000000;

// The FileInfoRecord's fields copied out of the packed record (test macros bind references).
struct InfoFields {
  std::uint8_t hasVideo = 0, hasAudio = 0, alphaKind = 0;
  std::uint32_t width = 0, height = 0, fileType = 0, aspectNumerator = 0, aspectDenominator = 0;
  std::uint16_t pixelDepth = 0;
  std::uint32_t one54 = 0, zero70 = 0, videoRateScale = 0, videoRateSampleSize = 0, videoDuration = 0;
  std::uint32_t audioChannels = 0, audioSampleType = 0, one194 = 0;
  float audioSampleRate = 0;
  std::uint64_t audioDuration = 0;
};

struct HostFrame {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// One host: the suites find it through a pointer per thread, set by each call into the reader (so
// that several harnesses may live on one thread, and harnesses on different threads stay apart).
class ReaderHarness {
 public:
  ReaderHarness() {
    current = this;
    static std::atomic<int> counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("flv_reader_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".flv");
    // The instance's own decodes only: tests of the background worker turn it on.
    reader.backgroundCheckpoints = false;
    reader.suites.time = &timeSuite;
    reader.suites.zpixCreator = &creatorSuite;
    reader.suites.zpix = &zpixSuite;
    // Checkpoints at the spacing the picture size gives, the same on every machine (a test that
    // wants measured costs sets decodeCosts, or the clock back).
    reader.costClock = {};
  }
  ~ReaderHarness() {
    reader.Release(host::FileRefPlace(&fileRef));
    std::filesystem::remove(path_);
    if (current == this) current = nullptr;
  }

  host::HostResult Open(const flvwriter::Bytes& bytes) {
    flvwriter::WriteBytes(path_.string(), bytes);
    return Reopen();
  }
  host::HostResult Reopen() {
    current = this;
    path16_ = platform::Utf8ToUtf16(path_.string());
    const auto accessRequest = openRecord.accessRequest;  // the host's access choice stays
    openRecord = {};
    openRecord.accessRequest = accessRequest;
    openRecord.path = path16_.c_str();
    return reader.Open(host::FileRefPlace(&fileRef), &openRecord);
  }
  host::HostResult Close() { return reader.Close(host::FileRefPlace(&fileRef)); }
  const std::filesystem::path& path() const { return path_; }

  host::HostResult Info() {
    current = this;
    host::FileInfoRecord record{};
    const host::HostResult result = reader.GetFileInfo(&record);
    info.hasVideo = record.hasVideo;
    info.hasAudio = record.hasAudio;
    info.alphaKind = record.alphaKind;
    info.width = record.width;
    info.height = record.height;
    info.fileType = record.fileType;
    info.aspectNumerator = record.aspectNumerator;
    info.aspectDenominator = record.aspectDenominator;
    info.pixelDepth = record.pixelDepth;
    info.one54 = record.one54;
    info.zero70 = record.zero70;
    info.videoRateScale = record.videoRateScale;
    info.videoRateSampleSize = record.videoRateSampleSize;
    info.videoDuration = record.videoDuration;
    info.audioChannels = record.audioChannels;
    info.audioSampleType = record.audioSampleType;
    info.one194 = record.one194;
    info.audioSampleRate = record.audioSampleRate;
    info.audioDuration = record.audioDuration;
    return result;
  }
  // The picture at `ticks`, top-down and tightly packed, in `picture`.
  host::HostResult Video(std::int64_t ticks, std::vector<std::uint8_t>* picture = nullptr, std::int32_t count = 1) {
    current = this;
    host::VideoRequestRecord record{};
    record.time = ticks;
    record.count = count;
    void* handle = nullptr;
    record.frameHandlePlace = &handle;
    const host::HostResult result = reader.ReadVideoFrame(&record);
    if (picture != nullptr && handle != nullptr) {
      const HostFrame& frame = *static_cast<HostFrame*>(handle);
      const size_t row = static_cast<size_t>((frame.width + 15) & ~15) * 4;
      picture->assign(static_cast<size_t>(frame.width) * frame.height * 4, 0);
      for (std::int32_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* src = frame.pixels.data() + (frame.height - 1 - y) * row;
        std::copy(src, src + frame.width * 4, picture->begin() + static_cast<std::ptrdiff_t>(y) * frame.width * 4);
      }
    }
    return result;
  }
  std::int64_t FrameTime(std::int64_t frame, std::int32_t rateCode = 3) const { return frame * FrameTicksOf(rateCode); }
  host::HostResult Audio(std::int64_t position, std::uint32_t frames, std::vector<std::vector<float>>* samples) {
    const std::uint32_t channels = reader.audioChannels == 0 ? 1 : reader.audioChannels;
    samples->assign(channels, std::vector<float>(frames, -7.0f));
    std::vector<float*> pointers;
    for (auto& s : *samples) pointers.push_back(s.data());
    host::AudioRequestRecord record{};
    record.position = position;
    record.frameCount = frames;
    record.channelBuffers = pointers.data();
    return reader.ReadAudio(&record);
  }

  static std::int64_t FrameTicksOf(std::int32_t code) {
    static const std::int64_t num[] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const std::int64_t den[] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
    return code >= 1 && code <= 8 ? kTickRate * den[code] / num[code] : 0;
  }

  FlvClipReader::FlvClipReader reader;
  InfoFields info;
  host::FileOpenRecord openRecord{};
  std::int64_t fileRef = 0;
  std::vector<std::int32_t> rateCodesAsked;
  std::vector<std::unique_ptr<HostFrame>> frames;
  bool pixelAddressFails = false;

  static inline thread_local ReaderHarness* current = nullptr;

 private:
  static std::int32_t QueryTickRate(std::int64_t* ticks) {
    *ticks = kTickRate;
    return 0;
  }
  static std::int32_t QueryFrameTicks(std::int32_t code, std::int64_t* ticks) {
    current->rateCodesAsked.push_back(code);
    *ticks = FrameTicksOf(code);
    return 0;
  }
  static std::int32_t CreateFrameBuffer(host::FrameHandle* place, std::int32_t, std::uint32_t, std::int32_t width,
                                        std::int32_t height, bool, std::int32_t, std::int32_t, std::int32_t) {
    auto frame = std::make_unique<HostFrame>();
    frame->width = width;
    frame->height = height;
    frame->pixels.assign(static_cast<size_t>((width + 15) & ~15) * 4 * height, 0xCD);
    *place = frame.get();
    current->frames.push_back(std::move(frame));
    return 0;
  }
  static std::int32_t GetPixelAddress(host::FrameHandle frame, std::int32_t, void** address) {
    if (current->pixelAddressFails) return -1;
    *address = static_cast<HostFrame*>(frame)->pixels.data();
    return 0;
  }

  host::TimeSuite timeSuite{nullptr, &QueryTickRate, &QueryFrameTicks};
  host::ZPixCreator2Suite creatorSuite{nullptr, &CreateFrameBuffer};
  host::ZPixSuite zpixSuite{nullptr, nullptr, &GetPixelAddress};
  std::filesystem::path path_;
  std::u16string path16_;
};

}  // namespace flvtest
