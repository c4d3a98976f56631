#pragma once
// The decoder instance's layout and the internal accessors that tests, tools
// and the output stage use. Not part of the importer's interface.
#include <cstdint>

#include "vp6/decoder.h"
#include "vp6/decoder_state.h"

namespace picture {
struct BgraConverter;
}

namespace vp6 {

struct Vp6Decoder {
  Vp6DecoderState* state;
  picture::BgraConverter* converter;  // colour tables and routines of the BGRA conversion
  std::int32_t outputWidth;           // of the last successful GetFrame (0 after a failed one)
  std::int32_t outputHeight;
  std::uint8_t* planes[4];  // luma, U, V of the last output frame; linked alpha plane
  std::int32_t lumaStride;
  std::int32_t chromaStride;
  std::int32_t alphaStride;  // luma stride of the linked alpha frame
  std::int32_t alphaWidth;   // size of the linked alpha picture (its last GetFrame request)
  std::int32_t alphaHeight;
  Vp6Reason lastReason;  // of the last operation (None after an Ok)
};

enum PlaneIndex { LumaPlane = 0, UPlane = 1, VPlane = 2, AlphaPlane = 3 };

// Decoded planes handed out by the last successful GetFrame.
struct DecodedPlanes {
  const std::uint8_t* luma;
  const std::uint8_t* u;  // null for a luma-only decoder's frames
  const std::uint8_t* v;
  std::int32_t lumaStride;
  std::int32_t chromaStride;
  std::int32_t width;
  std::int32_t height;
};

DecodedPlanes LastOutputPlanes(const Vp6Decoder* decoder);

inline Vp6DecoderState* DecoderState(Vp6Decoder* decoder) { return decoder->state; }

}  // namespace vp6
