#pragma once
// The importer's view of a video decoder: one interface for every FLV video codec.
//
// The importer hands over whole tag data (the first byte with frame type and codec included, so
// each codec unwraps its own header bytes), one tag per Send. A decoder gives zero or more pictures
// per Send through Receive ("not yet" is a normal answer: a reordering decoder holds pictures back);
// Drain makes it give what it holds, at the end of the stream and before a jump. Each picture that
// Receive announces is written into a BGRA target, or passed over, with Output before the next Send.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace codec {

// FLV video codec ids (the low nibble of a video tag's first data byte).
enum class VideoCodecId : std::uint8_t {
  SorensonH263 = 2,
  ScreenVideo = 3,
  Vp6 = 4,
  Vp6Alpha = 5,
  ScreenVideo2 = 6,
  H264 = 7,
};

enum class VideoStatus : std::uint8_t {
  Ok = 0,
  NotYet,         // Receive: no picture has come out (yet); not a failure
  Rejected,       // the payload was rejected (bad header, bad code, truncated, size change on an inter picture)
  Unsupported,    // a stream feature the decoder does not handle
  OutputRefused,  // the picture cannot be written into the target (absent planes, size larger than the picture)
  NoMemory,
};

// A result with a short reason for diagnostics ("" when there is nothing to say).
struct VideoResult {
  VideoStatus status = VideoStatus::Ok;
  const char* reason = "";

  bool ok() const { return status == VideoStatus::Ok; }
  static VideoResult Fail(VideoStatus status, const char* reason) { return {status, reason}; }
};

// Reads a counter that grows with time, and its ticks per second. Decoders that adapt their work to
// their speed (VP6's post-processing level) read time only through this.
struct DecoderClock {
  std::uint64_t (*read)() = nullptr;
  std::uint64_t frequency = 0;
};

struct VideoSettings {
  std::uint32_t cpuMask = ~0u;  // CPU feature bits the decoder may use (common/cpu.h); ~0: all detected
  int fixedPostProcLevel = -1;  // 0..4 fixes the post-processing level; -1: the decoder's own rule
  DecoderClock clock;           // required by decoders that time themselves
};

// One tag's data, first byte included.
struct VideoPacket {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::int64_t timeMs = 0;  // the tag's timestamp
};

// What Receive tells of a picture that came out.
struct PictureInfo {
  std::int64_t timeMs =
      0;                  // presentation time: the tag timestamp (plus the composition offset where the codec has one)
  bool key = false;       // an intra / random-access picture
  bool reference = true;  // false for pictures nothing later predicts from (disposable pictures)
};

// A 32-bit BGRA target (words 0xAARRGGBB) of the output size: `firstRow` is where picture row 0
// goes, `step` the bytes from one picture row to the next (negative for a bottom-up buffer).
struct BgraTarget {
  std::uint8_t* firstRow = nullptr;
  std::ptrdiff_t step = 0;
};

// Picture size found by a probe.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A pixel aspect ratio (width : height of one pixel); 0 : 0 when the stream does not say.
struct PixelAspect {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// What the tag walk learns of a tag from its leading bytes.
struct TagTraits {
  bool picture = true;                    // the tag carries a picture (false: a sequence header, an end of sequence)
  bool configuration = false;             // the tag configures the decoder for the pictures after it
  bool key = false;                       // a decode can start at this picture
  std::int32_t presentationOffsetMs = 0;  // presentation time minus the tag's timestamp
};

// A copy of everything a decoder's next Send reads (references, models), made while decoding so that a
// later request can start from it instead of from the key frame.
class VideoSnapshot {
 public:
  // A part of a snapshot that later snapshots of the same decoder may hold too (VP6: a golden frame
  // unchanged between them), so that a store counts its bytes once however many snapshots hold it:
  // `identity` is the same for every snapshot holding the part and stays unique while one exists.
  struct SharedPart {
    const void* identity = nullptr;  // null: no part
    std::size_t bytes = 0;
  };
  static constexpr int kMostSharedParts = 2;  // VP6 with alpha: the golden frames of both decoders

  virtual ~VideoSnapshot() = default;
  virtual std::size_t Bytes() const = 0;  // memory the snapshot holds, apart from its shared parts
  // The parts it may share with other snapshots (none by default).
  virtual SharedPart Shared(int /*k*/) const { return {}; }
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // Learns the picture size from a key frame's tag data, with every effect of parsing its header.
  virtual VideoResult Probe(const std::uint8_t* data, std::uint32_t size, PictureSize* picture) = 0;
  // How many leading bytes of a tag's data IsKeyFrame reads (the tag walk reads no more than that).
  virtual std::uint32_t KeyFrameProbeBytes() const = 0;
  // Whether the tag with these leading bytes starts a picture a decode can begin with.
  virtual bool IsKeyFrame(const std::uint8_t* data, std::uint32_t size) const = 0;
  // The traits of a tag from its leading bytes (at most KeyFrameProbeBytes of them). A decoder whose
  // tags all carry pictures at their timestamps need not say more than IsKeyFrame.
  virtual TagTraits ExamineTag(const std::uint8_t* data, std::uint32_t size) const {
    TagTraits traits;
    traits.key = IsKeyFrame(data, size);
    return traits;
  }
  // Whether pictures come out in another order than their tags (presentation order differs from
  // decode order). Such a decoder hands out pictures by presentation time, and Output may repeat
  // the last picture Receive announced until the next Send or Receive.
  virtual bool ReordersPictures() const { return false; }
  // The pixel aspect ratio the stream signals, as far as the tags seen so far tell.
  virtual PixelAspect Aspect() const { return {}; }
  // Whether frames that are not references may be left out when they lie between the starting key
  // frame and a target (their pictures cannot change it).
  virtual bool IsDisposable(const std::uint8_t* /*data*/, std::uint32_t /*size*/) const { return false; }

  // The picture size the importer hands out (at most the coded size): Output writes that much, and
  // a decoder that must check it while decoding (a linked alpha picture) checks it against this.
  virtual void SetOutputSize(PictureSize size) = 0;

  // Decodes one tag.
  virtual VideoResult Send(const VideoPacket& packet) = 0;
  // Ok and the picture's information when a picture has come out; NotYet otherwise.
  virtual VideoResult Receive(PictureInfo* info) = 0;
  // Writes the picture Receive last announced, at the output size, into `target`, or passes over it
  // when target is null (a decoder may still finish work on it that later pictures depend on).
  virtual VideoResult Output(const BgraTarget* target) = 0;
  // Makes the pictures still held come out through Receive (end of stream).
  virtual void Drain() {}
  // Forgets every picture held and the references: the next Send must be a key frame (before a jump).
  virtual void Flush() {}

  // Whether pictures carry an alpha channel (the host is told so).
  virtual bool HasAlpha() const { return false; }

  // The decoder's state after the last Send, where the decoder can copy it; null otherwise.
  virtual std::unique_ptr<VideoSnapshot> Snapshot() const { return nullptr; }
  // Puts back a state Snapshot made on this decoder or on another of the same codec created with the same
  // settings (a snapshot holds nothing of the decoder that made it); false when it cannot.
  virtual bool Restore(const VideoSnapshot& /*snapshot*/) { return false; }
  // A snapshot that may leave out what only a damaged picture reads (VP6: the frame a picture cut short
  // keeps part of): exact when the next Send after restoring it gives its picture whole (LastPictureWhole),
  // so it is kept only once that next Send has been seen to. The full Snapshot where there is nothing
  // to leave out.
  virtual std::unique_ptr<VideoSnapshot> SnapshotForWholePicture() const { return Snapshot(); }
  // Whether the picture of the last Send was decoded whole (false when decoding stopped part way and
  // the rest of the picture is left from an older one).
  virtual bool LastPictureWhole() const { return true; }
};

}  // namespace codec
