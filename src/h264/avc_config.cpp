/*
 * Unpacks a decoder configuration record in one forward pass: fixed bytes, sequence sets, a count
 * byte, picture sets. Both lists advance one shared position, and the caller's AvcConfig is
 * assigned only after everything has parsed, so a failure leaves it untouched.
 */
#include "h264/avc_config.h"

#include <utility>

namespace h264 {
namespace {

// Reads `count` parameter sets, each after a 16-bit length, from data[*pos].
bool ReadParameterSets(const std::uint8_t* data, std::size_t size, std::size_t* pos, unsigned count,
                       std::vector<std::vector<std::uint8_t>>* sets) {
  for (unsigned i = 0; i < count; ++i) {
    // *pos stays at or below size, so this subtraction cannot wrap.
    if (size - *pos < 2) return false;
    const std::size_t length = (std::size_t{data[*pos]} << 8) | data[*pos + 1];
    *pos += 2;
    if (length > size - *pos) return false;
    if (length > 0) sets->emplace_back(data + *pos, data + *pos + length);
    *pos += length;
  }
  return true;
}

}  // namespace

const char* ParseAvcConfig(const std::uint8_t* data, std::size_t size, AvcConfig* out) {
  constexpr std::size_t kFixedBytes = 6;
  if (size < kFixedBytes) return "decoder configuration record cut short";
  if (data[0] != 1) return "unknown decoder configuration record version";
  AvcConfig config;
  // The low two bits store the size less one: 0xFF gives 3 + 1 = 4.
  config.lengthSize = (data[4] & 3) + 1;
  if (config.lengthSize == 3) return "unit length size of 3 bytes";
  std::size_t pos = 5;
  const unsigned sequenceCount = data[pos++] & 0x1F;
  if (!ReadParameterSets(data, size, &pos, sequenceCount, &config.sequenceSets))
    return "decoder configuration record cut short";
  // With no sequence sets, a 6-byte record gets here with pos 6 and no count byte left.
  if (pos >= size) return "decoder configuration record cut short";
  const unsigned pictureCount = data[pos++];
  if (!ReadParameterSets(data, size, &pos, pictureCount, &config.pictureSets))
    return "decoder configuration record cut short";
  *out = std::move(config);
  return nullptr;
}

}  // namespace h264
