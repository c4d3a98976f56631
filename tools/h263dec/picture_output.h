#pragma once
// Per-picture MD5 and YUV4MPEG2 output of decoded pictures (the picture area only).
#include <cstdio>
#include <string>

#include "h263/decoder.h"

namespace h263dec {

// MD5 over the picture area of Y, then U, then V, row by row.
std::string PictureMd5(const h263::DecodedPicture& picture);
void WriteY4mHeader(std::FILE* out, std::uint32_t width, std::uint32_t height);
bool WriteY4mFrame(std::FILE* out, const h263::DecodedPicture& picture);

}  // namespace h263dec
