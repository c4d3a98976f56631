#pragma once
// The VP6 decoder as the FLV importer uses it: an opaque instance and its operations.
#include <cstdint>

namespace vp6 {

struct Vp6Decoder;

enum class Vp6Result : std::uint8_t {
  Ok,
  ProbeRejected,    // the dimension probe rejected the header
  OutputRefused,    // the BGRA conversion refused the descriptor
  PayloadRejected,  // payload rejected, nothing decoded yet, or request larger than the picture
};

// Why the last operation that did not answer Ok failed.
enum class Vp6Reason : std::uint8_t {
  None,
  VersionAboveEight,        // a key frame of a stream version the decoder does not know
  ReservedBitSet,           // the bit after a key frame's profile is set
  NoKeyFrameYet,            // an inter frame before any accepted key frame
  ZeroSize,                 // a key frame of 0 macroblock rows or columns
  HeaderPastPayload,        // the header's fixed fields run past the end of the payload
  NoMemory,                 // the buffers of a new size could not be allocated
  NoAcceptedPayload,        // a picture asked for before any accepted payload or after a rejected one
  LargerThanPicture,        // a picture asked for beyond the coded size
  AlphaSmallerThanRequest,  // the linked alpha picture does not cover the request
  NoColourPlanes,           // a luma-only (alpha) decoder asked for colour
  FormatRefused,            // the descriptor asks for a pixel format other than 32-bit BGRA
};

// A short English text for a reason ("" for None).
const char* Describe(Vp6Reason reason);

// Caller's description of a BGRA target. Pixels are 32-bit little-endian words 0xAARRGGBB.
struct BgraOutputDesc {
  std::int32_t format;    // only 3 (32-bit BGRA) is accepted
  std::int32_t width;     // pixels per row; equals the width given to GetFrame
  std::int32_t height;    // rows; used with bottomUp to find the last row
  std::int32_t bottomUp;  // non-zero: picture row 0 lands at pixels + (height - 1) * stride
  std::int32_t stride;    // bytes from one written row to the next; may be negative
  void* pixels;
};

// Reads a counter that grows with time (ticks per second beside it in the settings).
using CounterReader = std::uint64_t (*)();

// What a decoder is created with.
struct DecoderSettings {
  std::uint32_t cpuMask = ~0u;  // CPU feature bits (common/cpu.h) the routines may use, within the process's
  int fixedPostProcLevel = -1;  // 0..4 fixes the post-processing level; any other value: the timing rule
  // The clock of the timing rule. Without one no time passes for the decoder, so the rule
  // always finds room for post-processing level 4.
  CounterReader readCounter = nullptr;
  std::uint64_t counterFrequency = 0;  // ticks per second of readCounter
};

// A new instance, or null when memory is exhausted.
Vp6Decoder* CreateDecoder(const DecoderSettings& settings = {});
// Accepts null.
void DestroyDecoder(Vp6Decoder* decoder);
// Parses the payload's header with all its effects; Ok and the coded size, or ProbeRejected.
Vp6Result ProbeDimensions(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length, std::int32_t* width,
                          std::int32_t* height);
// Ok, or PayloadRejected when the header is rejected.
Vp6Result DecodePayload(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length);
// Ok; PayloadRejected before any accepted payload, after a rejected one, or for a request larger
// than the picture; OutputRefused when the conversion refuses the descriptor (may be null).
Vp6Result GetFrame(Vp6Decoder* decoder, const BgraOutputDesc* output, std::int32_t width, std::int32_t height);
// The reason of the last answer other than Ok (None after an Ok).
Vp6Reason LastReason(const Vp6Decoder* decoder);
// Post-processes every later frame at level 0..4 instead of the level the timing rule chooses; any
// other value restores the rule (diagnostic tools switch levels on one instance).
void SetFixedPostProcLevel(Vp6Decoder* decoder, int level);

// Makes `alpha` a luma-only decoder and links its last output luma plane to `picture`.
void LinkAlpha(Vp6Decoder* picture, Vp6Decoder* alpha);

}  // namespace vp6
