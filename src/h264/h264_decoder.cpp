#include "h264/h264_decoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "common/cpu.h"
#include "h264/avc_config.h"
#include "h264/avc_tag.h"
#include "h264/nal_units.h"
#include "picture/bgra_converter.h"

namespace h264 {
namespace {

using codec::VideoResult;
using codec::VideoStatus;

// Leading bytes of a tag the key-frame test reads: enough for the header, the SEI messages an
// encoder puts before the first slice of an IDR picture (an option string of about 700 bytes is
// usual), and the slice's header byte.
constexpr std::uint32_t kKeyFrameProbeBytes = 4096;
// Access units whose pictures have not come out yet; a stream holds at most 16 back.
constexpr std::size_t kMaxPendingUnits = 64;

// What is remembered of an access unit until its picture comes out.
struct UnitRecord {
  std::int64_t timeMs = 0;
  bool key = false;
  bool reference = true;
  picture::ColourSpace colour;
};

struct LibraryDecoderDeleter {
  void operator()(ISVCDecoder* decoder) const {
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
  }
};
using LibraryDecoder = std::unique_ptr<ISVCDecoder, LibraryDecoderDeleter>;

LibraryDecoder CreateLibraryDecoder() {
  ISVCDecoder* raw = nullptr;
  if (WelsCreateDecoder(&raw) != 0 || raw == nullptr) return nullptr;
  LibraryDecoder decoder(raw);
  int quiet = WELS_LOG_QUIET;
  decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
  SDecodingParam param{};
  param.sVideoProperty.size = sizeof(param.sVideoProperty);
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  // Live recordings lose pictures; the decoder then predicts from the nearest picture it has
  // instead of refusing everything up to the next IDR picture. Intact streams never take this path.
  param.eEcActiveIdc = ERROR_CON_SLICE_COPY;
  if (decoder->Initialize(&param) != 0) return nullptr;
  decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
  return decoder;
}

std::uint64_t EncodeTime(std::int64_t ms) { return static_cast<std::uint64_t>(ms); }
std::int64_t DecodeTime(unsigned long long stamp) { return static_cast<std::int64_t>(stamp); }

class OpenH264Decoder final : public H264Decoder {
 public:
  OpenH264Decoder(LibraryDecoder decoder, std::uint32_t cpuFlags) : decoder_(std::move(decoder)), cpuFlags_(cpuFlags) {}

  VideoResult Probe(const std::uint8_t* data, std::uint32_t size, codec::PictureSize* picture) override {
    AvcTag tag;
    if (const char* error = ParseAvcTag(data, size, &tag)) return VideoResult::Fail(VideoStatus::Rejected, error);
    if (tag.frameType != kCommandFrameType && tag.packetType == AvcPacketType::SequenceHeader) {
      const VideoResult result = AcceptConfig(data, size, tag);
      if (!result.ok()) return result;
    } else if (tag.frameType != kCommandFrameType && tag.packetType == AvcPacketType::Units) {
      const VideoResult result = ReadInBandSets(tag);
      if (!result.ok()) return result;
    }
    if (!haveSps_) return VideoResult::Fail(VideoStatus::Unsupported, "no sequence header before the pictures");
    if (!unsupported_.empty()) return VideoResult::Fail(VideoStatus::Unsupported, unsupported_.c_str());
    picture->width = sps_.width;
    picture->height = sps_.height;
    return {};
  }

  std::uint32_t KeyFrameProbeBytes() const override { return kKeyFrameProbeBytes; }

  bool IsKeyFrame(const std::uint8_t* data, std::uint32_t size) const override {
    AvcTag tag;
    if (ParseAvcTag(data, size, &tag) != nullptr || tag.frameType == kCommandFrameType ||
        tag.packetType != AvcPacketType::Units)
      return false;
    return ExamineRandomAccess(tag.payload, tag.payloadSize, lengthSize_).idr;
  }

  codec::TagTraits ExamineTag(const std::uint8_t* data, std::uint32_t size) const override {
    codec::TagTraits traits;
    AvcTag tag;
    if (ParseAvcTag(data, size, &tag) != nullptr || tag.frameType == kCommandFrameType) {
      traits.picture = false;
      return traits;
    }
    traits.configuration = tag.packetType == AvcPacketType::SequenceHeader;
    traits.presentationOffsetMs = tag.compositionOffsetMs;
    if (tag.packetType != AvcPacketType::Units) {
      traits.picture = false;
      return traits;
    }
    // Units without a slice (parameter sets or messages alone) are no picture.
    const RandomAccessInfo access = ExamineRandomAccess(tag.payload, tag.payloadSize, lengthSize_);
    traits.picture = !access.wholePayload;
    traits.key = access.idr;
    return traits;
  }

  bool ReordersPictures() const override { return true; }

  codec::PixelAspect Aspect() const override { return {sps_.sarWidth, sps_.sarHeight}; }

  VideoResult Send(const codec::VideoPacket& packet) override {
    pending_ = false;
    announced_ = false;
    if (draining_) FinishDraining();
    AvcTag tag;
    if (const char* error = ParseAvcTag(packet.data, packet.size, &tag))
      return VideoResult::Fail(VideoStatus::Rejected, error);
    if (tag.frameType == kCommandFrameType) return {};
    switch (tag.packetType) {
      case AvcPacketType::SequenceHeader: return AcceptConfig(packet.data, packet.size, tag);
      case AvcPacketType::EndOfSequence: return {};
      case AvcPacketType::Units: break;
    }
    const VideoResult sets = ReadInBandSets(tag);
    if (!sets.ok()) return sets;
    if (!haveSps_) return VideoResult::Fail(VideoStatus::Unsupported, "no sequence header before the pictures");
    if (!unsupported_.empty()) return VideoResult::Fail(VideoStatus::Unsupported, unsupported_.c_str());
    stream_.clear();
    UnitRecord record;
    record.timeMs = packet.timeMs + tag.compositionOffsetMs;
    record.colour = ColourSpaceOf(sps_);
    bool sliceSeen = false;
    bool referenced = false;
    for (const NalUnit& unit : units_) {
      const std::uint8_t type = unit.type();
      if (type == kNalIdrSlice || type == kNalNonIdrSlice) {
        if (type == kNalIdrSlice) record.key = true;
        if (unit.data[0] & 0x60) referenced = true;
        sliceSeen = true;
      }
      AppendAnnexB(unit, &stream_);
    }
    record.reference = referenced;
    if (stream_.empty()) return {};
    if (sliceSeen) Remember(record);
    // An IDR picture ends the pictures held for reordering, and the decoder reuses their buffers
    // while handing them out: they come out first, one per Receive, and the IDR picture after them.
    if (record.key && HeldPictures() > 0) {
      StartDraining();
      deferred_ = true;
      deferredTimeMs_ = record.timeMs;
      return {};
    }
    return Decode(stream_, record.timeMs);
  }

  VideoResult Receive(codec::PictureInfo* info) override {
    if (pending_ && !announced_) return Announce(info);
    pending_ = false;
    announced_ = false;
    if (!draining_) return VideoResult::Fail(VideoStatus::NotYet, "");
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo buffer{};
    decoder_->FlushFrame(planes, &buffer);
    if (buffer.iBufferStatus == 1) {
      Hold(buffer);
      if (pending_) return Announce(info);
    }
    // Everything held is out: an access unit or a sequence header that waited for that goes on now.
    if (deferred_ || configWaiting_) {
      FinishDraining();
      if (pending_) return Announce(info);
    }
    return VideoResult::Fail(VideoStatus::NotYet, "");
  }

  VideoResult Output(const codec::BgraTarget* target) override;

  void Drain() override { StartDraining(); }

  void Flush() override {
    pending_ = false;
    announced_ = false;
    draining_ = false;
    deferred_ = false;
    configWaiting_ = false;
    records_.clear();
    Renew();
  }

  void SetOutputSize(codec::PictureSize size) override { outputSize_ = size; }

  bool Configured() const override { return haveSps_; }

  StreamDescription Description() const override {
    StreamDescription d;
    d.width = sps_.width;
    d.height = sps_.height;
    d.sarWidth = sps_.sarWidth;
    d.sarHeight = sps_.sarHeight;
    d.colour = ColourSpaceOf(sps_);
    d.profile = sps_.profile;
    d.level = sps_.level;
    return d;
  }

  DecodedPicture Picture() const override { return announced_ ? picture_ : DecodedPicture{}; }

 private:
  void FillOutside(const codec::BgraTarget& target, int width, int height) const;
  const picture::BgraConverter* ConverterFor(picture::ColourSpace space);

  VideoResult AcceptConfig(const std::uint8_t* data, std::uint32_t size, const AvcTag& tag) {
    // Recorders repeat the sequence header; an identical one changes nothing.
    if (haveConfig_ && configTag_.size() == size && std::equal(data, data + size, configTag_.begin())) return {};
    AvcConfig config;
    if (const char* error = ParseAvcConfig(tag.payload, tag.payloadSize, &config))
      return VideoResult::Fail(VideoStatus::Rejected, error);
    if (config.sequenceSets.empty())
      return VideoResult::Fail(VideoStatus::Rejected, "sequence header without a sequence parameter set");
    SequenceParameters sps;
    const std::vector<std::uint8_t>& first = config.sequenceSets.front();
    if (const char* error = ParseSequenceParameters(first.data(), first.size(), &sps))
      return VideoResult::Fail(VideoStatus::Rejected, error);
    configTag_.assign(data, data + size);
    config_ = std::move(config);
    haveConfig_ = true;
    lengthSize_ = config_.lengthSize;
    AdoptSps(sps);
    if (!unsupported_.empty()) return VideoResult::Fail(VideoStatus::Unsupported, unsupported_.c_str());
    // A new sequence begins: the pictures of the old one still held come out first.
    if (HeldPictures() > 0) {
      StartDraining();
      configWaiting_ = true;
      return {};
    }
    return FeedConfig();
  }

  // Hands the record's parameter sets to the decoder.
  VideoResult FeedConfig() {
    configStream_.clear();
    for (const auto& set : config_.sequenceSets) AppendAnnexB(NalUnit{set.data(), set.size()}, &configStream_);
    for (const auto& set : config_.pictureSets) AppendAnnexB(NalUnit{set.data(), set.size()}, &configStream_);
    return Decode(configStream_, 0);
  }

  int HeldPictures() const {
    int held = 0;
    decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &held);
    return held;
  }

  void StartDraining() {
    int endOfStream = 1;
    decoder_->SetOption(DECODER_OPTION_END_OF_STREAM, &endOfStream);
    draining_ = true;
  }

  // Ends a drain: a fresh decoder instance with the current parameter sets continues the stream
  // (the library's end-of-stream state is not taken back), then the access unit that waited.
  void FinishDraining() {
    draining_ = false;
    configWaiting_ = false;
    Renew();
    if (deferred_) {
      deferred_ = false;
      Decode(stream_, deferredTimeMs_);
    }
  }

  // A fresh library instance, told the current parameter sets.
  void Renew() {
    LibraryDecoder fresh = CreateLibraryDecoder();
    if (!fresh) return;  // keep the old instance; the next IDR picture resets it all the same
    decoder_ = std::move(fresh);
    if (haveConfig_) FeedConfig();
  }

  // Splits the payload into units_ and takes in any sequence parameter set among them.
  VideoResult ReadInBandSets(const AvcTag& tag) {
    if (const char* error = SplitNalUnits(tag.payload, tag.payloadSize, lengthSize_, &units_))
      return VideoResult::Fail(VideoStatus::Rejected, error);
    for (const NalUnit& unit : units_) {
      if (unit.type() != kNalSps) continue;
      SequenceParameters sps;
      if (const char* error = ParseSequenceParameters(unit.data, unit.size, &sps))
        return VideoResult::Fail(VideoStatus::Rejected, error);
      AdoptSps(sps);
    }
    return {};
  }

  void AdoptSps(const SequenceParameters& sps) {
    sps_ = sps;
    haveSps_ = true;
    const char* unsupported = UnsupportedFeature(sps);
    unsupported_ = unsupported ? unsupported : "";
  }

  void Remember(const UnitRecord& record) {
    if (records_.size() >= kMaxPendingUnits) records_.pop_front();
    records_.push_back(record);
  }

  VideoResult Decode(const std::vector<std::uint8_t>& stream, std::int64_t timeMs) {
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo buffer{};
    buffer.uiInBsTimeStamp = EncodeTime(timeMs);
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(stream.data(), static_cast<int>(stream.size()), planes, &buffer);
    if (buffer.iBufferStatus == 1) {
      Hold(buffer);
      return {};
    }
    if (state & dsOutOfMemory) return VideoResult::Fail(VideoStatus::NoMemory, "out of memory in the H.264 decoder");
    if (state & (dsBitstreamError | dsNoParamSets | dsInvalidArgument))
      return VideoResult::Fail(VideoStatus::Rejected, "damaged H.264 picture data");
    return {};
  }

  void Hold(const SBufferInfo& buffer) {
    picture_.planes[0] = buffer.pDst[0];
    picture_.planes[1] = buffer.pDst[1];
    picture_.planes[2] = buffer.pDst[2];
    picture_.strides[0] = buffer.UsrData.sSystemBuffer.iStride[0];
    picture_.strides[1] = buffer.UsrData.sSystemBuffer.iStride[1];
    picture_.width = static_cast<std::uint32_t>(std::max(0, buffer.UsrData.sSystemBuffer.iWidth));
    picture_.height = static_cast<std::uint32_t>(std::max(0, buffer.UsrData.sSystemBuffer.iHeight));
    heldTimeMs_ = DecodeTime(buffer.uiOutYuvTimeStamp);
    pending_ = picture_.planes[0] && picture_.planes[1] && picture_.planes[2] && picture_.width && picture_.height;
  }

  VideoResult Announce(codec::PictureInfo* info) {
    UnitRecord record;
    record.timeMs = heldTimeMs_;
    record.colour = ColourSpaceOf(sps_);
    const auto match =
        std::find_if(records_.begin(), records_.end(), [&](const UnitRecord& r) { return r.timeMs == heldTimeMs_; });
    if (match != records_.end()) {
      record = *match;
      records_.erase(match);
    }
    picture_.colour = record.colour;
    info->timeMs = record.timeMs;
    info->key = record.key;
    info->reference = record.reference;
    announced_ = true;
    return {};
  }

  LibraryDecoder decoder_;
  std::uint32_t cpuFlags_;
  std::unique_ptr<picture::BgraConverter> converters_[4];  // built when a colour space is first met
  codec::PictureSize outputSize_;
  AvcConfig config_;
  std::vector<std::uint8_t> configTag_;
  bool haveConfig_ = false;
  int lengthSize_ = 4;
  SequenceParameters sps_;
  bool haveSps_ = false;
  std::string unsupported_;
  std::vector<NalUnit> units_;
  std::vector<std::uint8_t> stream_;        // the access unit being decoded (or waiting)
  std::vector<std::uint8_t> configStream_;  // the parameter sets as handed to the decoder
  std::deque<UnitRecord> records_;
  DecodedPicture picture_;
  std::int64_t heldTimeMs_ = 0;
  bool pending_ = false;    // a picture came out and has not been announced or passed
  bool announced_ = false;  // Receive announced picture_
  bool draining_ = false;   // Receive takes the held pictures out one by one
  bool deferred_ = false;   // stream_ waits for the end of the drain
  std::int64_t deferredTimeMs_ = 0;
  bool configWaiting_ = false;  // config_ waits for the end of the drain
};

VideoResult OpenH264Decoder::Output(const codec::BgraTarget* target) {
  if (!announced_) return VideoResult::Fail(VideoStatus::OutputRefused, "no picture to write");
  if (target == nullptr) return {};
  if (target->firstRow == nullptr) return VideoResult::Fail(VideoStatus::OutputRefused, "no target");
  const picture::BgraConverter* converter = ConverterFor(picture_.colour);
  if (converter == nullptr) return VideoResult::Fail(VideoStatus::NoMemory, "out of memory for the colour tables");
  // After a size change the picture may be smaller than the output size: the rest is black.
  const int width = static_cast<int>(std::min(outputSize_.width, picture_.width));
  const int height = static_cast<int>(std::min(outputSize_.height, picture_.height));
  picture::PictureView view;
  view.y = picture_.planes[0];
  view.u = picture_.planes[1];
  view.v = picture_.planes[2];
  view.yStride = picture_.strides[0];
  view.chromaStride = picture_.strides[1];
  view.width = static_cast<int>(picture_.width);
  view.height = static_cast<int>(picture_.height);
  const picture::BgraTarget out{target->firstRow, target->step, width, height};
  if (picture::ConvertToBgra(*converter, view, out) != picture::BgraResult::Ok)
    return VideoResult::Fail(VideoStatus::OutputRefused, "picture cannot be converted");
  FillOutside(*target, width, height);
  return {};
}

void OpenH264Decoder::FillOutside(const codec::BgraTarget& target, int width, int height) const {
  constexpr std::uint8_t kOpaqueBlack[4] = {0, 0, 0, 0xFF};
  for (std::uint32_t row = 0; row < outputSize_.height; ++row) {
    std::uint8_t* line = target.firstRow + static_cast<std::ptrdiff_t>(row) * target.step;
    const std::uint32_t from = row < static_cast<std::uint32_t>(height) ? static_cast<std::uint32_t>(width) : 0;
    for (std::uint32_t x = from; x < outputSize_.width; ++x) std::memcpy(line + 4 * x, kOpaqueBlack, 4);
  }
}

const picture::BgraConverter* OpenH264Decoder::ConverterFor(picture::ColourSpace space) {
  const std::size_t index = (space.matrix == picture::ColourMatrix::Bt709 ? 2 : 0) + (space.fullRange ? 1 : 0);
  if (!converters_[index]) {
    converters_[index].reset(new (std::nothrow) picture::BgraConverter);
    if (!converters_[index]) return nullptr;
    picture::BuildBgraConverter(*converters_[index], cpuFlags_, space);
  }
  return converters_[index].get();
}

}  // namespace

std::unique_ptr<H264Decoder> CreateH264Decoder(const codec::VideoSettings& settings) {
  LibraryDecoder decoder = CreateLibraryDecoder();
  if (!decoder) return nullptr;
  return std::unique_ptr<H264Decoder>(
      new (std::nothrow) OpenH264Decoder(std::move(decoder), common::CpuFlagsMasked(settings.cpuMask)));
}

}  // namespace h264
