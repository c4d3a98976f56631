// The decoder: header, frame choice, re-dimensioning and the reference rules.
#include "h263/decoder.h"

#include <cstring>
#include <new>

#include "h263/macroblock_layer.h"

namespace h263 {

// Decodes one picture per call into a set of three frames and tracks by index which frame is the
// reference and which is shown. Decode parses the header, checks that an inter picture has a
// reference of its size, runs the macroblock layer on an unused frame and calls Finish only on
// success. The indices refer to frames of set_, so they are reset or set again whenever set_ is
// replaced. CopyReference and RestoreReference save the reference and bring it back.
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
  // The frames stay allocated, so a next picture of the same size needs no new memory.
  reference_ = -1;
  shown_ = -1;
}

DecodedPicture Decoder::Picture() const {
  DecodedPicture picture;
  // Without a picture the planes stay null and the sizes 0; set_ may not exist yet.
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

namespace {

// Copies the width x height samples of a plane between a frame and a packed buffer.
void CopyPlane(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint8_t* to, std::ptrdiff_t toStride,
               int width, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(to + y * toStride, from + y * fromStride, static_cast<std::size_t>(width));
}

}  // namespace

// Copies whole macroblocks without the border, which RestoreReference rebuilds from the edge
// samples. A 100x50 picture gives a 112x64 luma plane and two 56x32 chroma planes.
bool Decoder::CopyReference(ReferenceCopy& copy) const {
  if (reference_ < 0) return false;
  const Geometry& g = set_->geometry();
  const Frame& frame = set_->frame(reference_);
  const int cw = g.lumaWidth / 2;
  const int ch = g.lumaHeight / 2;
  try {
    copy.y.resize(static_cast<std::size_t>(g.lumaWidth) * g.lumaHeight);
    copy.u.resize(static_cast<std::size_t>(cw) * ch);
    copy.v.resize(static_cast<std::size_t>(cw) * ch);
  } catch (const std::bad_alloc&) {
    return false;
  }
  copy.width = g.width;
  copy.height = g.height;
  // The reference's own type, which differs from shownType_ when a disposable picture was shown
  // after it.
  copy.type = referenceType_;
  CopyPlane(frame.y, g.lumaStride, copy.y.data(), g.lumaWidth, g.lumaWidth, g.lumaHeight);
  CopyPlane(frame.u, g.chromaStride, copy.u.data(), cw, cw, ch);
  CopyPlane(frame.v, g.chromaStride, copy.v.data(), cw, cw, ch);
  return true;
}

bool Decoder::RestoreReference(const ReferenceCopy& copy) {
  const Geometry g = MakeGeometry(copy.width, copy.height);
  const int cw = g.lumaWidth / 2;
  const int ch = g.lumaHeight / 2;
  // The planes must have exactly the sizes that width and height imply, or CopyPlane would read
  // past their ends. This is checked before the decoder is changed.
  if (copy.y.size() != static_cast<std::size_t>(g.lumaWidth) * g.lumaHeight ||
      copy.u.size() != static_cast<std::size_t>(cw) * ch || copy.v.size() != copy.u.size()) {
    return false;
  }
  if (!set_ || set_->geometry().width != copy.width || set_->geometry().height != copy.height) {
    // Allocated beside the old set, which is replaced only once the new one is ready, so a failure
    // here leaves the decoder as it was.
    auto fresh = std::unique_ptr<FrameSet>(new (std::nothrow) FrameSet);
    if (!fresh || !fresh->Allocate(g)) return false;
    set_ = std::move(fresh);
  }
  // Frame 0 takes the copy; the other two are free for the next pictures.
  Frame& frame = set_->frame(0);
  CopyPlane(copy.y.data(), g.lumaWidth, frame.y, g.lumaStride, g.lumaWidth, g.lumaHeight);
  CopyPlane(copy.u.data(), cw, frame.u, g.chromaStride, cw, ch);
  CopyPlane(copy.v.data(), cw, frame.v, g.chromaStride, cw, ch);
  // The copy has no border, and the next inter picture may read into it.
  ExtendEdges(set_->geometry(), frame);
  reference_ = 0;
  shown_ = 0;
  shownType_ = copy.type;
  referenceType_ = copy.type;
  return true;
}

DecodeError Decoder::DecodePicture(common::BitReader& reader, FrameSet& set, int target) {
  PictureContext context{};
  context.header = &header_;
  context.geometry = &set.geometry();
  context.dsp = &dsp_;
  context.target = &set.frame(target);
  // An intra picture gets no reference. This also keeps reference_ from being used as an index
  // when it is -1 or belongs to the old set rather than to `set`.
  context.reference = header_.type == PictureType::kIntra ? nullptr : &set.frame(reference_);
  context.vectorGrid = set.vectorGrid();
  return DecodeMacroblocks(reader, context);
}

DecodeError Decoder::Decode(const std::uint8_t* data, std::size_t size) {
  common::BitReader reader;
  common::InitBitReader(reader, data, size);
  // Cleared before parsing, so that after an error lastHeader shows nothing left from an earlier
  // picture.
  header_ = PictureHeader{};
  headerComplete_ = false;
  const DecodeError headerError = ParsePictureHeader(reader, header_);
  if (headerError != DecodeError::kNone) return headerError;
  headerComplete_ = true;

  const bool sameSize = set_ && set_->geometry().width == header_.width && set_->geometry().height == header_.height;
  // Disposable pictures are predicted too, so they take the same checks as inter pictures.
  if (header_.type != PictureType::kIntra) {
    if (reference_ < 0) return DecodeError::kNoReference;
    if (!sameSize) return DecodeError::kSizeChange;
  }

  // Only intra pictures get here, the others having returned kSizeChange.
  if (!sameSize) {
    // A new size: decode into a new set; the old one stays until the picture is complete.
    auto fresh = std::unique_ptr<FrameSet>(new (std::nothrow) FrameSet);
    if (!fresh || !fresh->Allocate(MakeGeometry(header_.width, header_.height))) return DecodeError::kNoMemory;
    const DecodeError error = DecodePicture(reader, *fresh, 0);
    if (error != DecodeError::kNone) return error;
    // The set has to be in place before Finish, which extends the edges of a frame in set_.
    set_ = std::move(fresh);
    reference_ = -1;
    shown_ = -1;
    Finish(0);
    return DecodeError::kNone;
  }

  // A frame that is neither the reference nor the picture shown.
  int target = 0;
  while (target == reference_ || target == shown_) ++target;
  // At most two of the three frames are taken, so the search ends by index 2: reference 0 and
  // shown 1 give target 2. After an error the partly written target is neither of them, and the
  // next call can use it again.
  const DecodeError error = DecodePicture(reader, *set_, target);
  if (error != DecodeError::kNone) return error;
  Finish(target);
  return DecodeError::kNone;
}

void Decoder::Finish(int target) {
  shown_ = target;
  shownType_ = header_.type;
  // A disposable picture leaves the earlier reference in force, and its border is not filled
  // because no later picture predicts from it.
  if (header_.type != PictureType::kDisposable) {
    reference_ = target;
    referenceType_ = header_.type;
    ExtendEdges(set_->geometry(), set_->frame(target));
  }
}

}  // namespace h263
