/*
 * Flattens a list of payloads into one byte sequence and splits such a sequence again. Writing
 * packs everything in memory first, then hands it over in a single write; splitting walks the
 * bytes and checks each length against what is left.
 */
#include "vp6enc/writer/stream_file.h"

#include <cstdio>

namespace vp6writer {

std::vector<uint8_t> PackElementaryStream(const std::vector<Payload>& payloads) {
  std::vector<uint8_t> out;
  for (const Payload& p : payloads) {
    const uint32_t n = static_cast<uint32_t>(p.size());
    // Lowest byte first: a 300-byte payload gets the prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

bool WriteElementaryStream(const std::string& path, const std::vector<Payload>& payloads) {
  const std::vector<uint8_t> bytes = PackElementaryStream(payloads);
  std::FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes before the test of ok, so the file is closed even after a short write.
  if (f != stdout) return std::fclose(f) == 0 && ok;
  return std::fflush(f) == 0 && ok;
}

bool UnpackElementaryStream(const std::vector<uint8_t>& bytes, std::vector<Payload>& payloads) {
  payloads.clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) return false;
    const uint32_t n = static_cast<uint32_t>(bytes[pos]) | (static_cast<uint32_t>(bytes[pos + 1]) << 8) |
                       (static_cast<uint32_t>(bytes[pos + 2]) << 16) | (static_cast<uint32_t>(bytes[pos + 3]) << 24);
    pos += 4;
    // Comparing with the remainder cannot wrap, since pos never exceeds the size. Payloads split
    // off before a failure stay in the output.
    if (bytes.size() - pos < n) return false;
    payloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                          bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  }
  return true;
}

}  // namespace vp6writer
