#pragma once
// The five header bytes of an FLV H.264 video tag: frame type and codec, AVCPacketType, and the
// signed 24-bit composition time offset; then the payload.
#include <cstddef>
#include <cstdint>

namespace h264 {

enum class AvcPacketType : std::uint8_t { SequenceHeader = 0, Units = 1, EndOfSequence = 2 };

inline constexpr std::uint8_t kH264CodecId = 7;
inline constexpr std::uint8_t kCommandFrameType = 5;  // video info / command frame: no picture
inline constexpr std::size_t kAvcTagHeaderBytes = 5;

struct AvcTag {
  std::uint8_t frameType = 0;
  AvcPacketType packetType = AvcPacketType::Units;
  std::int32_t compositionOffsetMs = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadSize = 0;
};

// Reads the header of a tag's data. Returns null on success, else why not. A command frame
// (frame type 5) succeeds with only frameType set.
inline const char* ParseAvcTag(const std::uint8_t* data, std::size_t size, AvcTag* tag) {
  if (size < 1) return "empty video tag";
  if ((data[0] & 0x0F) != kH264CodecId) return "not an H.264 tag";
  *tag = AvcTag{};
  tag->frameType = data[0] >> 4;
  if (tag->frameType == kCommandFrameType) return nullptr;
  if (size < kAvcTagHeaderBytes) return "H.264 tag header cut short";
  if (data[1] > 2) return "unknown AVC packet type";
  tag->packetType = static_cast<AvcPacketType>(data[1]);
  const std::uint32_t raw = (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 8) | data[4];
  tag->compositionOffsetMs = static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
  tag->payload = data + kAvcTagHeaderBytes;
  tag->payloadSize = size - kAvcTagHeaderBytes;
  return nullptr;
}

}  // namespace h264
