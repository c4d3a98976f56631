#include "h264/nal_units.h"

#include "h264/rbsp_reader.h"

namespace h264 {
namespace {

constexpr std::uint32_t kSeiRecoveryPoint = 6;

std::size_t ReadLength(const std::uint8_t* p, int lengthSize) {
  std::size_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = (length << 8) | p[i];
  return length;
}

// Whether an SEI unit holds a recovery point message with recovery_frame_cnt 0.
bool HasExactRecoveryPoint(const NalUnit& unit) {
  const std::vector<std::uint8_t> payload = UnescapedPayload(unit.data + 1, unit.size - 1);
  std::size_t pos = 0;
  while (pos < payload.size() && payload[pos] != 0x80) {  // 0x80: the trailing bits
    std::uint32_t type = 0;
    while (pos < payload.size() && payload[pos] == 0xFF) type += payload[pos++];
    if (pos >= payload.size()) return false;
    type += payload[pos++];
    std::size_t messageSize = 0;
    while (pos < payload.size() && payload[pos] == 0xFF) messageSize += payload[pos++];
    if (pos >= payload.size()) return false;
    messageSize += payload[pos++];
    if (messageSize > payload.size() - pos) return false;
    if (type == kSeiRecoveryPoint) {
      std::vector<std::uint8_t> message(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                                        payload.begin() + static_cast<std::ptrdiff_t>(pos + messageSize));
      RbspReader r = MakeRbspReader(message);
      const std::uint32_t frames = ReadUe(r);
      return !r.overRead && frames == 0;
    }
    pos += messageSize;
  }
  return false;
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
    const NalUnit unit{data + pos, length > size - pos ? size - pos : length};
    const std::uint8_t type = unit.type();
    if (type == kNalIdrSlice || type == kNalNonIdrSlice) {
      info.sliceSeen = true;
      info.idr = type == kNalIdrSlice;
      if (info.idr) info.recoveryPoint = false;
      return info;
    }
    if (type == kNalSei && length <= size - pos && HasExactRecoveryPoint(unit)) info.recoveryPoint = true;
    if (length > size - pos) break;
    pos += length;
  }
  info.recoveryPoint = false;
  return info;
}

}  // namespace h264
