// Picture header parsing.
#include "h263/picture_header.h"

namespace h263 {

namespace {

struct FixedSize {
  std::uint32_t width;
  std::uint32_t height;
};

// Sizes of the size codes 2..6, indexed by code - 2.
constexpr FixedSize kFixedSizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

}  // namespace

DecodeError ParsePictureHeader(common::BitReader& reader, PictureHeader& header) {
  // The start code is sixteen zero bits and a one. Data that ends inside these 17 bits also fails
  // the comparison, so the overread test tells a short picture from a wrong code.
  if (common::ReadBits(reader, 17) != 1)
    return common::Overread(reader) ? DecodeError::kTruncated : DecodeError::kStartCode;
  header.version = common::ReadBits(reader, 5);
  if (header.version >= 2) return DecodeError::kVersion;
  header.temporalReference = common::ReadBits(reader, 8);
  header.sizeCode = common::ReadBits(reader, 3);
  switch (header.sizeCode) {
    case 0:
    case 1: {
      const int bits = header.sizeCode == 0 ? 8 : 16;
      header.width = common::ReadBits(reader, bits);
      header.height = common::ReadBits(reader, bits);
      break;
    }
    case 7: return DecodeError::kSizeCode;
    default:
      // The other cases take codes 0, 1 and 7, so the index stays in 0..4: code 3 reads entry 1,
      // 176x144.
      header.width = kFixedSizes[header.sizeCode - 2].width;
      header.height = kFixedSizes[header.sizeCode - 2].height;
      break;
  }
  const std::uint32_t type = common::ReadBits(reader, 2);
  header.deblocking = common::ReadBit(reader);
  header.quantiser = common::ReadBits(reader, 5);
  while (common::ReadBit(reader)) common::SkipBits(reader, 8);
  // Tested before the value checks below, so a header cut short is reported as truncated and not
  // as a zero size or zero quantiser.
  if (common::Overread(reader)) return DecodeError::kTruncated;
  if (header.width == 0 || header.height == 0) return DecodeError::kZeroSize;
  if (header.width > kMaxPictureDimension || header.height > kMaxPictureDimension) return DecodeError::kTooLarge;
  // Two bits can hold 3, which has no PictureType, so it is refused before the cast.
  if (type == 3) return DecodeError::kPictureType;
  header.type = static_cast<PictureType>(type);
  if (header.quantiser == 0) return DecodeError::kZeroQuantiser;
  return DecodeError::kNone;
}

std::optional<PictureType> PeekPictureType(const std::uint8_t* data, std::size_t size) {
  common::BitReader reader;
  // The longest path reads 67 bits, which fit the 72 bits of this cap; a longer buffer therefore
  // gives the same answer as its first 9 bytes.
  common::InitBitReader(reader, data, size < kPictureTypeBytes ? size : kPictureTypeBytes);
  if (common::ReadBits(reader, 17) != 1 || common::ReadBits(reader, 5) >= 2) return std::nullopt;
  common::SkipBits(reader, 8);
  const std::uint32_t sizeCode = common::ReadBits(reader, 3);
  if (sizeCode == 7) return std::nullopt;
  // Skips width and height together: 2 * 8 bits for code 0, 2 * 16 for code 1. Fixed sizes carry
  // no such fields.
  if (sizeCode <= 1) common::SkipBits(reader, sizeCode == 0 ? 16 : 32);
  const std::uint32_t type = common::ReadBits(reader, 2);
  if (common::Overread(reader) || type == 3) return std::nullopt;
  return static_cast<PictureType>(type);
}

}  // namespace h263
