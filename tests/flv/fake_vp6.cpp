/*
 * Replaces the real VP6 decoder's functions with ones that read a serial and a size out of tiny
 * payloads and paint the serial into the pixels. DecodePayload moves a decoder's record from
 * serial to serial, and GetFrame turns that record into a picture without changing it. LinkAlpha
 * copies a serial from one decoder to another, so it has to follow the alpha decode and come
 * before GetFrame. Snapshots copy the record and put it back. The log of serials and the counters
 * are shared by all decoders of the process and are not locked.
 */
#include "fake_vp6.h"

#include "vp6/decoder.h"
#include "vp6/snapshot.h"

namespace vp6 {

struct Vp6Decoder {
  bool hasFrame = false;
  // Set by a refused payload and cleared only by an accepted key frame or a restored snapshot;
  // until then inter payloads and GetFrame are refused.
  bool failed = false;
  bool lumaOnly = false;
  std::uint32_t serial = 0;
  std::int32_t width = 0, height = 0;
  int alpha = -1;         // low byte of the linked alpha serial, or -1
  bool cutShort = false;  // the last payload was a 'C' one
};

}  // namespace vp6

namespace fakevp6 {
namespace {
std::vector<std::uint32_t> g_serials;
int g_live = 0;

// Writes the lowest bytes of v, high byte first: 320 in two bytes becomes 0x01 0x40. Higher bits
// are dropped.
void PutBe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t GetBe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

// Nine bytes: the kind at 0, the serial at 1, the width at 5 and the height at 7. ProbeDimensions
// and DecodePayload read these fixed offsets, so the layout must change in all three together.
std::vector<std::uint8_t> KeyPayload(std::uint32_t serial, std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> out{'K'};
  PutBe(out, serial, 4);
  PutBe(out, width, 2);
  PutBe(out, height, 2);
  return out;
}

std::vector<std::uint8_t> InterPayload(std::uint32_t serial, bool cutShort) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(cutShort ? 'C' : 'I')};
  PutBe(out, serial, 4);
  return out;
}

std::vector<std::uint32_t>& DecodedSerials() { return g_serials; }
// Clears the serial log only. The live count and the snapshot count run on, so a test has to
// compare them with an earlier value or zero the snapshot count through its reference.
void Reset() { g_serials.clear(); }
int LiveDecoders() { return g_live; }
int& SnapshotsTaken() {
  static int taken = 0;
  return taken;
}

}  // namespace fakevp6

namespace vp6 {

Vp6Decoder* CreateDecoder(const DecoderSettings&) {
  ++fakevp6::g_live;
  return new Vp6Decoder;
}

void DestroyDecoder(Vp6Decoder* decoder) {
  if (decoder != nullptr) --fakevp6::g_live;
  delete decoder;
}

Vp6Result ProbeDimensions(Vp6Decoder*, const std::uint8_t* payload, std::uint32_t length, std::int32_t* width,
                          std::int32_t* height) {
  // The length is tested first, so a short payload is never indexed. A refusal leaves width and
  // height unwritten, and the decoder itself is not touched either way.
  if (length < 9 || payload[0] != 'K') return Vp6Result::ProbeRejected;
  *width = static_cast<std::int32_t>(fakevp6::GetBe(payload + 5, 2));
  *height = static_cast<std::int32_t>(fakevp6::GetBe(payload + 7, 2));
  return Vp6Result::Ok;
}

Vp6Result DecodePayload(Vp6Decoder* d, const std::uint8_t* payload, std::uint32_t length) {
  d->cutShort = length >= 5 && payload[0] == 'C';
  if (length < 5 || (payload[0] != 'K' && payload[0] != 'I' && payload[0] != 'C') ||
      (payload[0] == 'K' && length < 9)) {
    d->failed = true;
    return Vp6Result::PayloadRejected;
  }
  const std::uint32_t serial = fakevp6::GetBe(payload + 1, 4);
  if (payload[0] == 'K') {
    d->width = static_cast<std::int32_t>(fakevp6::GetBe(payload + 5, 2));
    // An inter payload must continue the chain: after serial 10 only 11 is accepted. If 12 comes
    // instead, the decoder fails, and even 11 is then refused until a key frame arrives. A key
    // frame may carry any serial.
    d->height = static_cast<std::int32_t>(fakevp6::GetBe(payload + 7, 2));
  } else if (!d->hasFrame || d->failed || serial != d->serial + 1) {
    d->failed = true;
    return Vp6Result::PayloadRejected;
  }
  d->hasFrame = true;
  d->failed = false;
  d->serial = serial;
  // Alpha payloads have the top bit set and stay out of the log; picture 7 is logged as 7, while
  // its alpha 0x80000007 is not.
  if ((serial & fakevp6::kAlphaSerialBit) == 0) fakevp6::g_serials.push_back(serial);
  return Vp6Result::Ok;
}

Vp6Result GetFrame(Vp6Decoder* d, const BgraOutputDesc* output, std::int32_t width, std::int32_t height) {
  // A size smaller than the coded one is allowed and gives the top-left part; a larger one is
  // refused.
  if (!d->hasFrame || d->failed || width > d->width || height > d->height) return Vp6Result::PayloadRejected;
  // Without an output the call only answers whether a picture could be delivered.
  if (output == nullptr) return Vp6Result::Ok;
  if (output->format != 3) return Vp6Result::OutputRefused;
  for (std::int32_t y = 0; y < height; ++y) {
    // The row offset is multiplied in 64 bits, so a large picture does not overflow it.
    auto* row = static_cast<std::uint8_t*>(output->pixels) + static_cast<std::int64_t>(y) * output->stride;
    for (std::int32_t x = 0; x < width; ++x) {
      row[4 * x + 0] = static_cast<std::uint8_t>(d->serial);
      row[4 * x + 1] = static_cast<std::uint8_t>(d->serial >> 8);
      row[4 * x + 2] = static_cast<std::uint8_t>(y);
      row[4 * x + 3] = d->alpha >= 0 ? static_cast<std::uint8_t>(d->alpha) : 255;
    }
  }
  return Vp6Result::Ok;
}

void LinkAlpha(Vp6Decoder* picture, Vp6Decoder* alpha) {
  alpha->lumaOnly = true;
  // The serial is copied now, not followed: a later alpha decode shows up in the picture only
  // after another link. The low byte drops the alpha bit, so alpha 0x80000007 gives A = 7.
  picture->alpha = static_cast<int>(alpha->serial & 0xFF);
}

// The stand-in keeps no reasons.
Vp6Reason LastReason(const Vp6Decoder*) { return Vp6Reason::None; }
const char* Describe(Vp6Reason) { return "rejected by the stand-in"; }

}  // namespace vp6

namespace vp6 {

// The stand-in has no post-processing and no timing: the settings are accepted and have no effect.
void SetFixedPostProcLevel(Vp6Decoder*, int) {}

}  // namespace vp6

namespace vp6 {

// The stand-in's whole state is its record: a snapshot is a copy of it.
class StateSnapshot {
 public:
  // Identifies the decoder the copy came from; it is compared, never dereferenced.
  const Vp6Decoder* owner = nullptr;
  Vp6Decoder state;
};

void StateSnapshotDeleter::operator()(StateSnapshot* snapshot) const { delete snapshot; }

StateSnapshotPtr TakeSnapshot(const Vp6Decoder* decoder, std::weak_ptr<const FrameCopy>*, bool) {
  ++fakevp6::SnapshotsTaken();
  return StateSnapshotPtr(new StateSnapshot{decoder, *decoder});
}

bool RestoreSnapshot(Vp6Decoder* decoder, const StateSnapshot& snapshot) {
  // A snapshot fits only the decoder it was taken from. Restoring also brings back the failure
  // flag and the alpha link, but the serial log is not rewound, so payloads decoded again after a
  // restore appear in it twice.
  if (snapshot.owner != decoder) return false;
  *decoder = snapshot.state;
  return true;
}

bool LastFrameCutShort(const Vp6Decoder* decoder) { return decoder->cutShort; }

// As much as a 640x480 picture's three reference frames, so that interval and budget rules apply as
// they would to real pictures.
std::size_t SnapshotBytes(const StateSnapshot&) { return std::size_t{3} << 20; }
// Nothing shared: each fake snapshot counts its whole size.
const void* GoldenCopy(const StateSnapshot&) { return nullptr; }
std::size_t GoldenBytes(const StateSnapshot&) { return 0; }

}  // namespace vp6
