#pragma once
// The units of an FLV H.264 payload: each preceded by its length in 1, 2 or 4 big-endian bytes (the
// configuration record says how many). The decoder takes them as a byte stream with start codes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

enum NalUnitType : std::uint8_t {
  kNalNonIdrSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAccessUnitDelimiter = 9,
  kNalEndOfSequence = 10,
};

struct NalUnit {
  const std::uint8_t* data = nullptr;  // the unit's header byte first
  std::size_t size = 0;
  std::uint8_t type() const { return data[0] & 0x1F; }
};

// Splits `size` bytes into units. Empty units (length 0) are skipped. Returns null on success,
// else why the bytes are no sequence of units (a length past the end, the forbidden bit set).
const char* SplitNalUnits(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<NalUnit>* units);

// Appends the unit with a four-byte start code before it.
void AppendAnnexB(const NalUnit& unit, std::vector<std::uint8_t>* stream);

// What the leading bytes of a payload tell about its first picture: whether a slice is among the
// units complete in `size` bytes, and whether the first one starts an IDR picture. Decoding starts
// only at IDR pictures: a recovery point's leading pictures would need the pictures before it.
struct RandomAccessInfo {
  bool sliceSeen = false;
  bool idr = false;
  bool wholePayload = false;  // no slice, and the units end exactly at `size`: the tag holds no picture
};
RandomAccessInfo ExamineRandomAccess(const std::uint8_t* data, std::size_t size, int lengthSize);

}  // namespace h264
