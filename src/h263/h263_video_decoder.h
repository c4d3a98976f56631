#pragma once
// The H.263 decoder behind the importer's video decoder interface.
#include <memory>

#include "codec/video_decoder.h"

namespace h263 {

// A decoder for FLV codec 2; null when memory is exhausted.
std::unique_ptr<codec::VideoDecoder> CreateH263VideoDecoder(const codec::VideoSettings& settings);

}  // namespace h263
