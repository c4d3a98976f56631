// The H.263 adapter: the picture is the tag data after its first byte. Each decoded picture comes
// out at once (there is no reordering); intra pictures are key frames and disposable pictures are
// no references. Pictures are handed out as decoded: no post-processing.
#include "h263/h263_video_decoder.h"

#include <new>

#include "common/cpu.h"
#include "h263/decoder.h"
#include "picture/bgra_converter.h"

namespace h263 {

namespace {

using codec::VideoResult;
using codec::VideoStatus;

constexpr std::uint32_t kTagHeaderBytes = 1;  // frame type and codec

VideoResult Rejected(const char* reason) { return VideoResult::Fail(VideoStatus::Rejected, reason); }

// Empty when the tag ends at its first byte or PeekPictureType finds no valid type. An empty
// optional equals no PictureType value, so IsKeyFrame and IsDisposable both answer false for such
// a tag.
std::optional<PictureType> TagPictureType(const std::uint8_t* data, std::uint32_t size) {
  if (size <= kTagHeaderBytes) return std::nullopt;
  return PeekPictureType(data + kTagHeaderBytes, size - kTagHeaderBytes);
}

// The reference picture, all the next tag reads.
class H263Snapshot final : public codec::VideoSnapshot {
 public:
  std::size_t Bytes() const override { return sizeof *this + copy.y.size() + copy.u.size() + copy.v.size(); }
  ReferenceCopy copy;
};

// Holds at most one finished picture between Send and Receive: a second Send before Receive
// replaces it, as there is no queue. Output reads the decoder's picture directly and does not
// depend on pictureReady_.
class H263VideoDecoder final : public codec::VideoDecoder {
 public:
  explicit H263VideoDecoder(std::uint32_t cpuFlags) : decoder_(cpuFlags) {
    picture::BuildBgraConverter(converter_, cpuFlags);
  }

  // Parses the header with a local reader, so decoder_ and a pending picture stay as they were.
  // The result is written only on success.
  VideoResult Probe(const std::uint8_t* data, std::uint32_t size, codec::PictureSize* result) override {
    if (size <= kTagHeaderBytes) return Rejected("tag has no picture");
    common::BitReader reader;
    common::InitBitReader(reader, data + kTagHeaderBytes, size - kTagHeaderBytes);
    PictureHeader header;
    const DecodeError error = ParsePictureHeader(reader, header);
    if (error != DecodeError::kNone) return Rejected(DecodeErrorText(error));
    result->width = header.width;
    result->height = header.height;
    return {};
  }

  // 1 + 9 = 10 bytes, enough to reach the type even behind a custom size with two 16-bit fields.
  std::uint32_t KeyFrameProbeBytes() const override { return kTagHeaderBytes + kPictureTypeBytes; }
  bool IsKeyFrame(const std::uint8_t* data, std::uint32_t size) const override {
    return TagPictureType(data, size) == PictureType::kIntra;
  }
  bool IsDisposable(const std::uint8_t* data, std::uint32_t size) const override {
    return TagPictureType(data, size) == PictureType::kDisposable;
  }

  void SetOutputSize(codec::PictureSize size) override { size_ = size; }

  VideoResult Send(const codec::VideoPacket& packet) override {
    // Cleared before the first check, so a rejected packet cannot leave the previous picture for
    // Receive to announce again.
    pictureReady_ = false;
    if (packet.size <= kTagHeaderBytes) return Rejected("tag has no picture");
    const DecodeError error = decoder_.Decode(packet.data + kTagHeaderBytes, packet.size - kTagHeaderBytes);
    if (error == DecodeError::kNoMemory) return VideoResult::Fail(VideoStatus::NoMemory, DecodeErrorText(error));
    if (error != DecodeError::kNone) return Rejected(DecodeErrorText(error));
    pictureReady_ = true;
    timeMs_ = packet.timeMs;
    return {};
  }

  VideoResult Receive(codec::PictureInfo* info) override {
    if (!pictureReady_) return VideoResult::Fail(VideoStatus::NotYet, "");
    // A decoded picture is announced once; further calls answer NotYet until another Send
    // succeeds.
    pictureReady_ = false;
    const PictureType type = decoder_.Picture().type;
    info->timeMs = timeMs_;
    info->key = type == PictureType::kIntra;
    info->reference = type != PictureType::kDisposable;
    return {};
  }

  VideoResult Output(const codec::BgraTarget* target) override {
    if (!decoder_.HasPicture()) return Rejected("no picture decoded");
    // A null target asks for no pixels and counts as success, but only once a picture exists.
    if (target == nullptr) return {};
    // The dimensions come from SetOutputSize, not from the decoded picture, so that call has to
    // precede an Output with a target.
    const picture::BgraTarget bgra{target->firstRow, target->step, static_cast<int>(size_.width),
                                   static_cast<int>(size_.height)};
    if (picture::ConvertToBgra(converter_, PictureViewOf(decoder_.Picture()), bgra) != picture::BgraResult::Ok) {
      return VideoResult::Fail(VideoStatus::OutputRefused, "picture cannot be converted");
    }
    return {};
  }

  std::unique_ptr<codec::VideoSnapshot> Snapshot() const override {
    std::unique_ptr<H263Snapshot> snapshot(new (std::nothrow) H263Snapshot);
    // A failed allocation and a failed reference copy both give null; in the second case the
    // unique_ptr frees the snapshot.
    if (!snapshot || !decoder_.CopyReference(snapshot->copy)) return nullptr;
    return snapshot;
  }

  bool Restore(const codec::VideoSnapshot& snapshot) override {
    pictureReady_ = false;
    // The pointer form of the cast gives null for another decoder's snapshot. Restore then returns
    // false with decoder_ untouched, though a pending picture has already been dropped.
    const auto* own = dynamic_cast<const H263Snapshot*>(&snapshot);
    return own != nullptr && decoder_.RestoreReference(own->copy);
  }

  void Flush() override {
    decoder_.Reset();
    pictureReady_ = false;
  }

 private:
  Decoder decoder_;
  picture::BgraConverter converter_;
  codec::PictureSize size_;
  bool pictureReady_ = false;
  std::int64_t timeMs_ = 0;
};

}  // namespace

std::unique_ptr<codec::VideoDecoder> CreateH263VideoDecoder(const codec::VideoSettings& settings) {
  return std::unique_ptr<codec::VideoDecoder>(new (std::nothrow)
                                                  H263VideoDecoder(common::CpuFlagsMasked(settings.cpuMask)));
}

}  // namespace h263
