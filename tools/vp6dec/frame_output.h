#pragma once
// Per-frame MD5 and YUV4MPEG2 output of decoded pictures.
#include <cstdio>
#include <string>

#include "vp6/decoder_internal.h"

namespace vp6dec {

// MD5 over the picture area of Y, then U, then V, row by row.
std::string FrameMd5(const vp6::DecodedPlanes& planes);
void WriteY4mHeader(std::FILE* out, int width, int height);
bool WriteY4mFrame(std::FILE* out, const vp6::DecodedPlanes& planes);

}  // namespace vp6dec
