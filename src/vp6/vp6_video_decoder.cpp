// The VP6 adapter: unwraps the tag's header bytes (the adjustment byte; for VP6 with alpha the
// offset to the alpha payload) and drives the picture decoder, and for alpha the alpha decoder
// whose luma plane becomes the picture's alpha. Each payload gives exactly one picture.
#include "vp6/vp6_video_decoder.h"

#include <new>

#include "common/byte_order.h"

#include "vp6/decoder.h"
#include "vp6/snapshot.h"

namespace vp6 {

namespace {

using codec::VideoResult;
using codec::VideoStatus;

constexpr std::uint8_t kKeyFrameBit = 0x10;
constexpr std::uint32_t kVp6HeaderBytes = 2;    // codec byte, adjustment byte
constexpr std::uint32_t kAlphaHeaderBytes = 5;  // codec byte, adjustment byte, 24-bit alpha offset

struct DecoderDeleter {
  void operator()(Vp6Decoder* decoder) const { DestroyDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<Vp6Decoder, DecoderDeleter>;

VideoResult Rejected(const char* reason) { return VideoResult::Fail(VideoStatus::Rejected, reason); }

// A rejection with the decoder's own reason for its last refusal.
VideoResult Failed(const Vp6Decoder* decoder) { return Rejected(Describe(LastReason(decoder))); }

// The states of the picture decoder and, for VP6 with alpha, of the alpha decoder. It goes into any
// adapter of the same kind (with or without alpha) created with the same settings.
class Vp6Snapshot final : public codec::VideoSnapshot {
 public:
  Vp6Snapshot(StateSnapshotPtr picture, StateSnapshotPtr alpha)
      : picture(std::move(picture)), alpha(std::move(alpha)) {}
  std::size_t Bytes() const override {
    return sizeof *this + SnapshotBytes(*picture) + (alpha ? SnapshotBytes(*alpha) : 0);
  }
  SharedPart Shared(int k) const override {
    const StateSnapshot* part = k == 0 ? picture.get() : k == 1 ? alpha.get() : nullptr;
    return part != nullptr ? SharedPart{GoldenCopy(*part), GoldenBytes(*part)} : SharedPart{};
  }

  StateSnapshotPtr picture;
  StateSnapshotPtr alpha;
};

class Vp6VideoDecoder final : public codec::VideoDecoder {
 public:
  Vp6VideoDecoder(DecoderPtr picture, DecoderPtr alpha) : picture_(std::move(picture)), alpha_(std::move(alpha)) {}

  VideoResult Probe(const std::uint8_t* data, std::uint32_t size, codec::PictureSize* result) override {
    // The payload to probe: the VP6 payload, or for VP6 with alpha the alpha payload. A tag too short
    // for its header bytes, or an alpha offset at or past the end, is rejected like a bad header.
    std::uint64_t start = kVp6HeaderBytes;
    if (alpha_)
      start = size >= kAlphaHeaderBytes ? kAlphaHeaderBytes + std::uint64_t{common::ReadBe24(data + 2)} : size;
    if (start >= size) return Rejected("tag too short for its payload");
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (ProbeDimensions(picture_.get(), data + start, static_cast<std::uint32_t>(size - start), &width, &height) !=
        Vp6Result::Ok) {
      return Failed(picture_.get());
    }
    result->width = static_cast<std::uint32_t>(width);
    result->height = static_cast<std::uint32_t>(height);
    return {};
  }

  std::uint32_t KeyFrameProbeBytes() const override { return 1; }
  bool IsKeyFrame(const std::uint8_t* data, std::uint32_t size) const override {
    return size != 0 && (data[0] & kKeyFrameBit) != 0;
  }
  bool HasAlpha() const override { return alpha_ != nullptr; }

  void SetOutputSize(codec::PictureSize size) override { size_ = size; }

  VideoResult Send(const codec::VideoPacket& packet) override {
    pictureReady_ = false;
    const std::uint8_t* data = packet.data;
    const std::uint32_t size = packet.size;
    Vp6Result result = Vp6Result::Ok;
    Vp6Decoder* failed = picture_.get();
    if (!alpha_) {
      if (size < kVp6HeaderBytes) return Rejected("tag too short for its payload");
      result = DecodePayload(picture_.get(), data + kVp6HeaderBytes, size - kVp6HeaderBytes);
    } else {
      // The alpha payload runs from 5 + OffsetToAlpha to the end of the tag data; an offset that
      // leaves it empty or points past the end fails the frame.
      if (size < kAlphaHeaderBytes) return Rejected("tag too short for its payload");
      const std::uint32_t alphaOffset = common::ReadBe24(data + 2);
      if (alphaOffset >= size - kAlphaHeaderBytes) return Rejected("alpha offset past the end of the tag");
      result =
          DecodePayload(alpha_.get(), data + kAlphaHeaderBytes + alphaOffset, size - kAlphaHeaderBytes - alphaOffset);
      if (result == Vp6Result::Ok) result = GetFrame(alpha_.get(), nullptr, Width(), Height());
      if (result != Vp6Result::Ok) {
        failed = alpha_.get();
      } else {
        LinkAlpha(picture_.get(), alpha_.get());
        result = DecodePayload(picture_.get(), data + kAlphaHeaderBytes, size - kAlphaHeaderBytes);
      }
    }
    if (result != Vp6Result::Ok) return Failed(failed);
    pictureReady_ = true;
    key_ = IsKeyFrame(data, size);
    timeMs_ = packet.timeMs;
    return {};
  }

  VideoResult Receive(codec::PictureInfo* info) override {
    if (!pictureReady_) return VideoResult::Fail(VideoStatus::NotYet, "");
    pictureReady_ = false;
    info->timeMs = timeMs_;
    info->key = key_;
    info->reference = true;
    return {};
  }

  VideoResult Output(const codec::BgraTarget* target) override {
    BgraOutputDesc desc{};
    if (target != nullptr) {
      desc.format = 3;  // 32-bit BGRA
      desc.width = Width();
      desc.height = Height();
      desc.bottomUp = 0;
      desc.stride = static_cast<std::int32_t>(target->step);
      desc.pixels = target->firstRow;
    }
    const Vp6Result result = GetFrame(picture_.get(), target != nullptr ? &desc : nullptr, Width(), Height());
    if (result == Vp6Result::OutputRefused) {
      return VideoResult::Fail(VideoStatus::OutputRefused, "picture cannot be converted");
    }
    if (result != Vp6Result::Ok) return Failed(picture_.get());
    return {};
  }

  std::unique_ptr<codec::VideoSnapshot> Snapshot() const override { return MakeSnapshot(true); }
  std::unique_ptr<codec::VideoSnapshot> SnapshotForWholePicture() const override { return MakeSnapshot(false); }
  bool LastPictureWhole() const override {
    return !LastFrameCutShort(picture_.get()) && (!alpha_ || !LastFrameCutShort(alpha_.get()));
  }

  bool Restore(const codec::VideoSnapshot& snapshot) override {
    pictureReady_ = false;
    const auto* own = dynamic_cast<const Vp6Snapshot*>(&snapshot);
    if (own == nullptr || (own->alpha != nullptr) != (alpha_ != nullptr)) return false;
    if (alpha_ && !RestoreSnapshot(alpha_.get(), *own->alpha)) return false;
    return RestoreSnapshot(picture_.get(), *own->picture);
  }

 private:
  std::unique_ptr<codec::VideoSnapshot> MakeSnapshot(bool withCurrent) const {
    StateSnapshotPtr picture = TakeSnapshot(picture_.get(), &pictureGolden_, withCurrent);
    if (!picture) return nullptr;
    StateSnapshotPtr alpha;
    if (alpha_) {
      alpha = TakeSnapshot(alpha_.get(), &alphaGolden_, withCurrent);
      if (!alpha) return nullptr;
    }
    return std::unique_ptr<codec::VideoSnapshot>(new (std::nothrow) Vp6Snapshot(std::move(picture), std::move(alpha)));
  }

  std::int32_t Width() const { return static_cast<std::int32_t>(size_.width); }
  std::int32_t Height() const { return static_cast<std::int32_t>(size_.height); }

  DecoderPtr picture_;
  DecoderPtr alpha_;
  // The golden frames' copies in the last snapshots, while a snapshot still holds them.
  mutable std::weak_ptr<const FrameCopy> pictureGolden_;
  mutable std::weak_ptr<const FrameCopy> alphaGolden_;
  codec::PictureSize size_;
  bool pictureReady_ = false;
  bool key_ = false;
  std::int64_t timeMs_ = 0;
};

DecoderSettings SettingsFor(const codec::VideoSettings& settings) {
  DecoderSettings vp6Settings;
  vp6Settings.cpuMask = settings.cpuMask;
  vp6Settings.fixedPostProcLevel = settings.fixedPostProcLevel;
  vp6Settings.readCounter = settings.clock.read;
  vp6Settings.counterFrequency = settings.clock.frequency;
  return vp6Settings;
}

}  // namespace

std::unique_ptr<codec::VideoDecoder> CreateVp6VideoDecoder(bool withAlpha, const codec::VideoSettings& settings) {
  const DecoderSettings vp6Settings = SettingsFor(settings);
  DecoderPtr alpha;
  if (withAlpha) {
    alpha.reset(CreateDecoder(vp6Settings));
    if (!alpha) return nullptr;
  }
  DecoderPtr picture(CreateDecoder(vp6Settings));
  if (!picture) return nullptr;
  return std::unique_ptr<codec::VideoDecoder>(new (std::nothrow) Vp6VideoDecoder(std::move(picture), std::move(alpha)));
}

}  // namespace vp6
