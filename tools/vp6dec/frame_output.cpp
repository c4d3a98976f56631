// Per-frame MD5 and YUV4MPEG2 output.
#include "frame_output.h"

#include <vector>

#include "md5.h"

namespace vp6dec {

namespace {

// Hands the sink one row at a time with the visible width, so stride padding stays out of both the
// digest and the file.
template <typename Sink>
void ForEachRow(const vp6::DecodedPlanes& p, Sink sink) {
  for (int y = 0; y < p.height; ++y) sink(p.luma + y * p.lumaStride, p.width);
  const std::vector<std::uint8_t> grey(static_cast<std::size_t>(p.width / 2), 128);
  // A null chroma plane is replaced by rows of 128. A 16x16 picture gives 16 rows of 16 bytes,
  // then 8 rows of 8 for U and again for V.
  for (const std::uint8_t* plane : {p.u, p.v})
    for (int y = 0; y < p.height / 2; ++y) sink(plane ? plane + y * p.chromaStride : grey.data(), p.width / 2);
}

}  // namespace

std::string FrameMd5(const vp6::DecodedPlanes& planes) {
  Md5 md5;
  ForEachRow(planes, [&](const std::uint8_t* row, int length) { md5.Update(row, static_cast<std::size_t>(length)); });
  return md5.HexDigest();
}

void WriteY4mHeader(std::FILE* out, int width, int height) {
  std::fprintf(out, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", width, height);
}

bool WriteY4mFrame(std::FILE* out, const vp6::DecodedPlanes& planes) {
  bool ok = std::fputs("FRAME\n", out) >= 0;
  ForEachRow(planes, [&](const std::uint8_t* row, int length) {
    // After one short write ok stays false, and the remaining rows are passed over without
    // touching the file.
    ok = ok && std::fwrite(row, 1, static_cast<std::size_t>(length), out) == static_cast<std::size_t>(length);
  });
  return ok;
}

}  // namespace vp6dec
