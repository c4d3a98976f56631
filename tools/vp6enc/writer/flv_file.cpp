/*
 * Wraps encoded VP6 payloads in an FLV container, built wholly in memory and then written out.
 * PackFlv appends the file header, a script tag with the metadata and one video tag per picture,
 * all to one growing byte vector through the big-endian helpers. WriteFlv packs before it opens
 * the path, then reports whether every byte was written.
 */
#include "vp6enc/writer/flv_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vp6writer {

namespace {

// The value must fit in the given byte count, since higher bits are dropped.
void PutBe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutAmfNumber(std::vector<uint8_t>& out, const char* key, double value) {
  PutBe(out, std::strlen(key), 2);
  out.insert(out.end(), key, key + std::strlen(key));
  out.push_back(0);  // number marker
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  PutBe(out, bits, 8);
}

void PutTag(std::vector<uint8_t>& out, uint8_t type, uint32_t timestampMs, const std::vector<uint8_t>& data) {
  out.push_back(type);
  PutBe(out, data.size(), 3);
  PutBe(out, timestampMs & 0xFFFFFF, 3);
  // The top eight bits follow the low 24, so 0x01234567 is stored as 23 45 67 01.
  out.push_back(static_cast<uint8_t>(timestampMs >> 24));
  PutBe(out, 0, 3);  // stream id
  out.insert(out.end(), data.begin(), data.end());
  PutBe(out, 11 + data.size(), 4);  // back pointer
}

}  // namespace

std::vector<uint8_t> PackFlv(const FlvVideo& video) {
  std::vector<uint8_t> out;
  out.reserve(64);
  for (const char c : std::string_view("FLV\x01\x01")) out.push_back(static_cast<uint8_t>(c));
  PutBe(out, 9, 4);
  PutBe(out, 0, 4);

  std::vector<uint8_t> script;
  script.reserve(96);
  script.push_back(2);
  PutBe(script, 10, 2);
  for (const char c : std::string_view("onMetaData")) script.push_back(static_cast<uint8_t>(c));
  script.push_back(8);  // ECMA array
  // Must equal the number of PutAmfNumber calls below.
  PutBe(script, 3, 4);
  PutAmfNumber(script, "framerate", video.framesPerSecond);
  PutAmfNumber(script, "width", video.width);
  PutAmfNumber(script, "height", video.height);
  // An empty key plus end marker 9 closes the array.
  for (const int b : {0, 0, 9}) script.push_back(static_cast<uint8_t>(b));
  PutTag(out, 18, 0, script);

  const bool alpha = !video.alphas.empty();
  for (size_t k = 0; k < video.pictures.size(); ++k) {
    const bool key = k < video.keyFrames.size() && video.keyFrames[k];
    std::vector<uint8_t> data;
    data.reserve(video.pictures[k].size() + (alpha ? video.alphas[k].size() + 5 : 2));
    // Frame type sits in the high nibble, codec in the low: a key frame with alpha gives 0x15.
    data.push_back(static_cast<uint8_t>((key ? 0x10 : 0x20) | (alpha ? 5 : 4)));
    data.push_back(0);
    // Marks where the alpha payload starts; alphas needs an entry for every picture.
    if (alpha) PutBe(data, video.pictures[k].size(), 3);
    data.insert(data.end(), video.pictures[k].begin(), video.pictures[k].end());
    if (alpha) data.insert(data.end(), video.alphas[k].begin(), video.alphas[k].end());
    // Computed from the index so rounding never accumulates: 30 fps gives 0, 33, 67, 100.
    const auto ms = static_cast<uint32_t>(std::llround(static_cast<double>(k) * 1000.0 / video.framesPerSecond));
    PutTag(out, 9, ms, data);
  }
  return out;
}

bool WriteFlv(const std::string& path, const FlvVideo& video) {
  const std::vector<uint8_t> bytes = PackFlv(video);
  std::FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first in the test so the file is closed even after a short write.
  if (f != stdout) return std::fclose(f) == 0 && ok;
  return std::fflush(f) == 0 && ok;
}

}  // namespace vp6writer
