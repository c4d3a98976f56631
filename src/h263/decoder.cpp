// The decoder: header, frame choice, re-dimensioning and the reference rules.
#include "h263/decoder.h"

#include <new>

#include "h263/macroblock_layer.h"

namespace h263 {

picture::PictureView PictureViewOf(const DecodedPicture& picture) {
  picture::PictureView view;
  view.y = picture.y;
  view.u = picture.u;
  view.v = picture.v;
  view.yStride = picture.lumaStride;
  view.chromaStride = picture.chromaStride;
  view.width = static_cast<int>(picture.width);
  view.height = static_cast<int>(picture.height);
  return view;
}

Decoder::Decoder(std::uint32_t cpuFlags) { FillDspTable(dsp_, cpuFlags); }

Decoder::~Decoder() = default;

void Decoder::Reset() {
  reference_ = -1;
  shown_ = -1;
}

DecodedPicture Decoder::Picture() const {
  DecodedPicture picture;
  if (shown_ < 0) return picture;
  const Frame& frame = set_->frame(shown_);
  const Geometry& g = set_->geometry();
  picture.y = frame.y;
  picture.u = frame.u;
  picture.v = frame.v;
  picture.lumaStride = g.lumaStride;
  picture.chromaStride = g.chromaStride;
  picture.width = g.width;
  picture.height = g.height;
  picture.type = shownType_;
  return picture;
}

DecodeError Decoder::DecodePicture(common::BitReader& reader, FrameSet& set, int target) {
  PictureContext context{};
  context.header = &header_;
  context.geometry = &set.geometry();
  context.dsp = &dsp_;
  context.target = &set.frame(target);
  context.reference = header_.type == PictureType::kIntra ? nullptr : &set.frame(reference_);
  context.vectorGrid = set.vectorGrid();
  return DecodeMacroblocks(reader, context);
}

DecodeError Decoder::Decode(const std::uint8_t* data, std::size_t size) {
  common::BitReader reader;
  common::InitBitReader(reader, data, size);
  header_ = PictureHeader{};
  headerComplete_ = false;
  const DecodeError headerError = ParsePictureHeader(reader, header_);
  if (headerError != DecodeError::kNone) return headerError;
  headerComplete_ = true;

  const bool sameSize = set_ && set_->geometry().width == header_.width && set_->geometry().height == header_.height;
  if (header_.type != PictureType::kIntra) {
    if (reference_ < 0) return DecodeError::kNoReference;
    if (!sameSize) return DecodeError::kSizeChange;
  }

  if (!sameSize) {
    // A new size: decode into a new set; the old one stays until the picture is complete.
    auto fresh = std::unique_ptr<FrameSet>(new (std::nothrow) FrameSet);
    if (!fresh || !fresh->Allocate(MakeGeometry(header_.width, header_.height))) return DecodeError::kNoMemory;
    const DecodeError error = DecodePicture(reader, *fresh, 0);
    if (error != DecodeError::kNone) return error;
    set_ = std::move(fresh);
    reference_ = -1;
    shown_ = -1;
    Finish(0);
    return DecodeError::kNone;
  }

  // A frame that is neither the reference nor the picture shown.
  int target = 0;
  while (target == reference_ || target == shown_) ++target;
  const DecodeError error = DecodePicture(reader, *set_, target);
  if (error != DecodeError::kNone) return error;
  Finish(target);
  return DecodeError::kNone;
}

void Decoder::Finish(int target) {
  shown_ = target;
  shownType_ = header_.type;
  if (header_.type != PictureType::kDisposable) {
    reference_ = target;
    ExtendEdges(set_->geometry(), set_->frame(target));
  }
}

}  // namespace h263
