#pragma once
// The VP6 decoder as the FLV importer uses it: an opaque instance and six operations.
#include <cstdint>

namespace vp6 {

struct Vp6Decoder;

enum class Vp6Result : int {
  Ok = 0,
  ProbeRejected = 5,    // the dimension probe rejected the header
  OutputRefused = 6,    // the BGRA conversion refused the descriptor
  PayloadRejected = 7,  // payload rejected, nothing decoded yet, or request larger than the picture
};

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
// Accepts null. Answers 0.
int DestroyDecoder(Vp6Decoder* decoder);
// Parses the payload's header with all its effects; 0 and the coded size, or 5.
int ProbeDimensions(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length, std::int32_t* width,
                    std::int32_t* height);
// 0, or 7 when the header is rejected.
int DecodePayload(Vp6Decoder* decoder, const std::uint8_t* payload, std::uint32_t length);
// 0; 7 before any accepted payload, after a rejected one, or for a request larger
// than the picture; 6 when the conversion refuses the descriptor (may be null).
int GetFrame(Vp6Decoder* decoder, const BgraOutputDesc* output, std::int32_t width, std::int32_t height);
// Post-processes every later frame at level 0..4 instead of the level the timing rule chooses; any
// other value restores the rule (diagnostic tools switch levels on one instance).
void SetFixedPostProcLevel(Vp6Decoder* decoder, int level);

// Makes `alpha` a luma-only decoder and links its last output luma plane to `picture`. Answers 0.
int LinkAlpha(Vp6Decoder* picture, Vp6Decoder* alpha);

}  // namespace vp6
