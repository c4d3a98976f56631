/*
 * Walks payloads of length-prefixed units and rewrites units behind start codes. SplitNalUnits
 * rejects a truncated payload, while ExamineRandomAccess accepts one and stops at the first slice.
 * Split units point into the caller's bytes, which must stay alive until AppendAnnexB has copied
 * them.
 */
#include "h264/nal_units.h"

namespace h264 {
namespace {

// Big-endian: bytes 01 02 give 258. Callers first check that lengthSize bytes remain.
std::size_t ReadLength(const std::uint8_t* p, int lengthSize) {
  std::size_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = (length << 8) | p[i];
  return length;
}

}  // namespace

const char* SplitNalUnits(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<NalUnit>* units) {
  units->clear();
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < static_cast<std::size_t>(lengthSize)) return "unit length cut short";
    const std::size_t length = ReadLength(data + pos, lengthSize);
    pos += static_cast<std::size_t>(lengthSize);
    if (length > size - pos) return "unit longer than the payload";
    // Skipped before the header byte is read, since pos may already equal size.
    if (length == 0) continue;
    if (data[pos] & 0x80) return "unit header with the forbidden bit set";
    units->push_back(NalUnit{data + pos, length});
    pos += length;
  }
  return nullptr;
}

void AppendAnnexB(const NalUnit& unit, std::vector<std::uint8_t>* stream) {
  static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  stream->insert(stream->end(), kStartCode, kStartCode + 4);
  stream->insert(stream->end(), unit.data, unit.data + unit.size);
}

RandomAccessInfo ExamineRandomAccess(const std::uint8_t* data, std::size_t size, int lengthSize) {
  RandomAccessInfo info;
  std::size_t pos = 0;
  while (size - pos >= static_cast<std::size_t>(lengthSize)) {
    const std::size_t length = ReadLength(data + pos, lengthSize);
    pos += static_cast<std::size_t>(lengthSize);
    if (length == 0) continue;
    if (pos >= size || (data[pos] & 0x80)) break;
    const std::uint8_t type = data[pos] & 0x1F;
    if (type == kNalIdrSlice || type == kNalNonIdrSlice) {
      info.sliceSeen = true;
      info.idr = type == kNalIdrSlice;
      return info;
    }
    // Tested after the type, so a slice that runs past the given bytes is still classified.
    if (length > size - pos) return info;
    pos += length;
  }
  // An empty payload counts as whole; with lengthSize 4, two stray bytes after the last unit do
  // not.
  info.wholePayload = pos == size;
  return info;
}

}  // namespace h264
