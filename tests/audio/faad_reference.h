#pragma once
// What libfaad2 itself makes of an FLV stream's AAC tags, called directly: the reference for the
// importer's AAC audio.
#include <vector>

#include "flvwriter/flv_writer.h"

namespace audiotest {

// The first configuration, then every raw frame; float output, no down-mix, no implicit-SBR
// upsampling; a mono configuration's duplicated channel left out. Interleaved samples.
std::vector<float> DirectFaadDecode(const std::vector<flvwriter::Bytes>& tags);

}  // namespace audiotest
