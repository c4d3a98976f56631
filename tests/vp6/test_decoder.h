#pragma once
// A decoder instance for tests, owned by a unique_ptr.
#include <memory>
#include <vector>

#include "payload_builder.h"
#include "vp6/decoder.h"
#include "vp6/decoder_internal.h"

namespace vp6test {

struct DecoderDeleter {
  void operator()(vp6::Vp6Decoder* d) const { vp6::DestroyDecoder(d); }
};
using DecoderPtr = std::unique_ptr<vp6::Vp6Decoder, DecoderDeleter>;

// A decoder whose geometry is that of a key frame of rows x columns macroblocks.
inline DecoderPtr DecoderWithSize(int rows, int columns) {
  DecoderPtr d(vp6::CreateDecoder());
  const std::vector<std::uint8_t> payload = KeyFramePayloadOfSize(rows, columns);
  std::int32_t w, h;
  if (!d || vp6::ProbeDimensions(d.get(), payload.data(), static_cast<std::uint32_t>(payload.size()), &w, &h) !=
                vp6::Vp6Result::Ok)
    return nullptr;
  return d;
}

}  // namespace vp6test
