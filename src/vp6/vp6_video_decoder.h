#pragma once
// VP6 and VP6 with alpha behind the importer's video decoder interface.
#include <memory>

#include "codec/video_decoder.h"

namespace vp6 {

// A VP6 decoder (withAlpha: a picture decoder and an alpha decoder, fed from one tag); null when
// memory is exhausted.
std::unique_ptr<codec::VideoDecoder> CreateVp6VideoDecoder(bool withAlpha, const codec::VideoSettings& settings);

}  // namespace vp6
