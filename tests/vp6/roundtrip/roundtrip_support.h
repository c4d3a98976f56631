// Decoding the writer's payloads with the decoder, for round-trip tests.
#pragma once

#include <memory>
#include <vector>

#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"
#include "vp6enc/writer/encoder.h"
#include "vp6enc/writer/picture.h"

namespace roundtrip {

struct DecoderDeleter {
  void operator()(vp6::Vp6Decoder* d) const { vp6::DestroyDecoder(d); }
};
using DecoderPtr = std::unique_ptr<vp6::Vp6Decoder, DecoderDeleter>;

inline vp6writer::Picture CopyPlanes(const vp6::DecodedPlanes& p, bool lumaOnly) {
  vp6writer::Picture out(p.width, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) out.Y(x, y) = p.luma[y * p.lumaStride + x];
  if (!lumaOnly && p.u && p.v) {
    const int cw = out.chromaWidth();
    for (int y = 0; y < out.chromaHeight(); ++y)
      for (int x = 0; x < cw; ++x) {
        out.u[static_cast<size_t>(y * cw + x)] = p.u[y * p.chromaStride + x];
        out.v[static_cast<size_t>(y * cw + x)] = p.v[y * p.chromaStride + x];
      }
  }
  return out;
}

// Decodes one payload and returns the output picture; `ok` false when a call fails.
inline vp6writer::Picture DecodeOne(vp6::Vp6Decoder* d, const vp6writer::Payload& payload, bool& ok,
                                    bool lumaOnly = false) {
  ok = vp6::DecodePayload(d, payload.data(), static_cast<uint32_t>(payload.size())) == vp6::Vp6Result::Ok;
  if (!ok) return {};
  const vp6::YuvFrame* f = vp6::DecoderState(d)->outputFrame;
  vp6::SetFixedPostProcLevel(d, 0);  // the decoded picture itself, not a post-processed one
  ok = vp6::GetFrame(d, nullptr, f->width, f->height) == vp6::Vp6Result::Ok;
  if (!ok) return {};
  return CopyPlanes(vp6::LastOutputPlanes(d), lumaOnly);
}

// The golden frame a decoder holds.
inline vp6writer::Picture GoldenOf(vp6::Vp6Decoder* d) {
  const vp6::YuvFrame* g = vp6::DecoderState(d)->goldenFrame;
  vp6::DecodedPlanes p{g->lumaPlane, g->uPlane, g->vPlane, g->lumaStride, g->chromaStride, g->width, g->height};
  return CopyPlanes(p, false);
}

// Lowest PSNR a picture coded at this quantiser should reach on the synthetic
// material of these tests (quantiser 63 is the finest).
inline double PsnrFloor(int quantiser) {
  if (quantiser >= 60) return 38.0;
  if (quantiser >= 50) return 33.0;
  if (quantiser >= 35) return 28.0;
  if (quantiser >= 15) return 24.0;
  return 20.0;
}

}  // namespace roundtrip
