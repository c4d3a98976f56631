// Per-picture MD5 and YUV4MPEG2 output.
#include "picture_output.h"

#include "md5.h"

namespace h263dec {

namespace {

// Visits the rows of Y, then U, then V and passes on only the picture width, so stride padding
// reaches neither the MD5 nor the file.
template <typename Sink>
void ForEachRow(const h263::DecodedPicture& p, Sink sink) {
  for (std::uint32_t y = 0; y < p.height; ++y) sink(p.y + y * p.lumaStride, p.width);
  // Odd sizes round up: a width of 175 gives 88 chroma samples.
  const std::uint32_t cw = (p.width + 1) >> 1;
  const std::uint32_t ch = (p.height + 1) >> 1;
  for (const std::uint8_t* plane : {p.u, p.v}) {
    for (std::uint32_t y = 0; y < ch; ++y) sink(plane + y * p.chromaStride, cw);
  }
}

}  // namespace

std::string PictureMd5(const h263::DecodedPicture& picture) {
  vp6dec::Md5 md5;
  ForEachRow(picture, [&](const std::uint8_t* row, std::uint32_t length) { md5.Update(row, length); });
  return md5.HexDigest();
}

void WriteY4mHeader(std::FILE* out, std::uint32_t width, std::uint32_t height) {
  std::fprintf(out, "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 C420jpeg\n", width, height);
}

bool WriteY4mFrame(std::FILE* out, const h263::DecodedPicture& picture) {
  bool ok = std::fputs("FRAME\n", out) >= 0;
  ForEachRow(picture, [&](const std::uint8_t* row, std::uint32_t length) {
    // After one failed write, ok stays false and the remaining rows are no longer written.
    ok = ok && std::fwrite(row, 1, length, out) == length;
  });
  return ok;
}

}  // namespace h263dec
