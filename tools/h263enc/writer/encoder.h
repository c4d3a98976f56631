#pragma once
// The H.263 test-stream writer: encodes pictures into bare H.263 pictures (the FLV tag data after
// its first byte) that the decoder must reproduce exactly. It keeps its own reconstruction
// (h263enc/writer/recon.h) of every picture as a decoder following the format rebuilds it, and
// predicts from the last reference picture (never from a disposable one).
//
// Besides plain coding it exercises the syntax real files lack, by configuration: version-0
// escapes, forced escapes of both version-1 forms, custom sizes of both widths, quantiser changes,
// four-vector macroblocks, random vectors over the whole range (long vectors, wrap-around,
// references far outside the picture), intra macroblocks in inter pictures, stuffing and
// extra-information bytes.
#include <cstdint>
#include <vector>

#include "h263/decoder.h"
#include "h263enc/writer/codes.h"
#include "h263enc/writer/recon.h"
#include "vp6enc/writer/picture.h"

namespace h263writer {

using vp6writer::Picture;

enum class PictureKind { kIntra = 0, kInter = 1, kDisposable = 2 };
enum class SizeCoding { kAuto, kCustom8, kCustom16 };  // kAuto: a fixed size code when one fits

struct EncoderConfig {
  int version = 1;
  SizeCoding sizeCoding = SizeCoding::kAuto;
  bool deblockingFlag = false;
  int extraInfoBytes = 0;      // extra-information bytes in each header
  int dquantEvery = 0;         // every Nth coded macroblock changes the quantiser (0: never)
  int fourVectorEvery = 0;     // every Nth inter macroblock has four vectors (0: never)
  int intraEvery = 0;          // every Nth macroblock of an inter picture is intra (0: only when cheaper)
  int escapeEvery = 0;         // every Nth coefficient event is escaped (0: only when needed)
  int stuffingEvery = 0;       // every Nth macroblock is preceded by stuffing (0: never)
  bool randomVectors = false;  // vectors drawn at random over -32..31 instead of searched
  bool allowSkip = true;       // macroblocks without residual and vector are skipped
  int searchRange = 7;         // full pels around (0, 0) and the predictor
  std::uint32_t seed = 1;
};

struct PictureControl {
  PictureKind kind = PictureKind::kIntra;
  int quantiser = 8;  // PQUANT, 1..31
};

// What a picture used, for tests that must see the syntax they meant to exercise.
struct PictureStats {
  int skipped = 0;
  int intra = 0;
  int inter = 0;
  int fourVector = 0;
  int quantiserChanges = 0;
  int stuffing = 0;
  int longVectors = 0;     // a vector component of magnitude 16 half-pels or more
  int wrappedVectors = 0;  // a difference sent wrapped around the range
  int outsideVectors = 0;  // a block predicted from samples outside the plane
  EventCounts events;
};

struct EncodedPicture {
  std::vector<std::uint8_t> bytes;  // the bare picture
  PictureKind kind = PictureKind::kIntra;
  Picture reconstruction;  // picture area, as the decoder must output it
  Frame planes;            // the macroblock-aligned planes
  PictureStats stats;
};

class Encoder {
 public:
  explicit Encoder(const EncoderConfig& config);

  // Encodes source (any size up to 4096 x 4096; inter pictures the size of the reference).
  EncodedPicture Encode(const Picture& source, const PictureControl& control);

 private:
  struct Impl;
  EncoderConfig config_;
  Frame reference_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int referenceWidth_ = 0;
  int referenceHeight_ = 0;
  bool hasReference_ = false;
  std::uint32_t random_;
  int temporalReference_ = 0;
  int macroblockCount_ = 0;  // over the stream, for the every-Nth options
  int eventCount_ = 0;
  int interCount_ = 0;
};

// A stream of pictures: an intra picture every keyInterval pictures, inter pictures between them
// (every disposableEvery-th of them disposable, 0: none), one quantiser.
std::vector<EncodedPicture> EncodeSequence(const EncoderConfig& config, const std::vector<Picture>& pictures,
                                           int quantiser, int keyInterval, int disposableEvery = 0);

// A picture seen as the decoder's output (for the tools and tests that write or convert both alike).
h263::DecodedPicture DecodedViewOf(const Picture& picture);

// An elementary stream: each picture preceded by its length (32-bit little-endian).
std::vector<std::uint8_t> ElementaryStream(const std::vector<EncodedPicture>& pictures);

}  // namespace h263writer
