#pragma once
// The decoder: one bare picture (the tag data after its first byte) per Decode call.
//
// A picture is decoded into a frame that is neither the reference nor the picture last shown, so a
// rejected picture changes nothing: the reference, its size and the last picture stay as they were.
// Intra and inter pictures become the reference; disposable pictures are shown only. An intra
// picture of another size re-dimensions the decoder (once it has decoded completely).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "h263/block/dsp.h"
#include "h263/decode_error.h"
#include "h263/frame_buffer.h"
#include "h263/picture_header.h"
#include "picture/picture.h"

namespace h263 {

// The planes of a decoded picture (read-only; valid until the next Decode).
struct DecodedPicture {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::ptrdiff_t lumaStride = 0;
  std::ptrdiff_t chromaStride = 0;
  std::uint32_t width = 0;  // picture area; chroma is (width + 1) / 2 x (height + 1) / 2
  std::uint32_t height = 0;
  PictureType type = PictureType::kIntra;
};

// A copy of the reference picture (its macroblock-aligned planes, tightly packed): all that the next
// picture reads, so that decoding can go on from it later.
struct ReferenceCopy {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureType type = PictureType::kIntra;
  std::vector<std::uint8_t> y, u, v;
};

// The picture as the BGRA conversion sees it.
picture::PictureView PictureViewOf(const DecodedPicture& picture);

class Decoder {
 public:
  // cpuFlags: the common/cpu.h flags the block routines may use.
  explicit Decoder(std::uint32_t cpuFlags);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes one picture; never reads outside data[0 .. size).
  DecodeError Decode(const std::uint8_t* data, std::size_t size);
  // The header of the last Decode, as far as it was read, and whether it was read completely.
  const PictureHeader& lastHeader() const { return header_; }
  bool lastHeaderComplete() const { return headerComplete_; }

  // The last picture decoded without error; false before the first one.
  bool HasPicture() const { return shown_ >= 0; }
  DecodedPicture Picture() const;
  bool HasReference() const { return reference_ >= 0; }
  // Forgets the reference and the last picture (the next picture must be intra).
  void Reset();
  // Copies the reference picture; false without one or when memory runs out.
  bool CopyReference(ReferenceCopy& copy) const;
  // Makes a copied picture the reference and the picture shown (re-dimensioning as needed); false
  // when memory runs out (the decoder is then as before).
  bool RestoreReference(const ReferenceCopy& copy);

 private:
  DecodeError DecodePicture(common::BitReader& reader, FrameSet& set, int target);
  // Makes the decoded frame the picture shown and, unless disposable, the reference.
  void Finish(int target);

  DspTable dsp_{};
  std::unique_ptr<FrameSet> set_;
  int reference_ = -1;  // frame index in set_, or -1
  int shown_ = -1;
  PictureType shownType_ = PictureType::kIntra;
  PictureType referenceType_ = PictureType::kIntra;
  PictureHeader header_;
  bool headerComplete_ = false;
};

}  // namespace h263
