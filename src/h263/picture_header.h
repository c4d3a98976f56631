#pragma once
// The picture header: start code, version, size, picture type and quantiser.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bit_reader.h"
#include "h263/decode_error.h"

namespace h263 {

// Largest width and height this decoder accepts; larger pictures are rejected.
inline constexpr std::uint32_t kMaxPictureDimension = 4096;

enum class PictureType : std::uint8_t {
  kIntra = 0,       // decoded without reference; becomes the reference
  kInter = 1,       // predicted from the reference; becomes the reference
  kDisposable = 2,  // predicted from the reference; shown, never a reference
};

struct PictureHeader {
  std::uint32_t version = 0;  // 0: escapes with 8-bit levels; 1: escapes with a 7- or 11-bit level
  std::uint32_t temporalReference = 0;
  std::uint32_t sizeCode = 0;  // 0, 1: custom 8- or 16-bit size; 2..6: fixed sizes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureType type = PictureType::kIntra;
  bool deblocking = false;      // a display hint only; decoding ignores it
  std::uint32_t quantiser = 0;  // PQUANT, 1..31
};

// The picture type from the first bytes of a picture (at most kPictureTypeBytes are read); nothing
// when they do not reach it or the fields before it are invalid.
inline constexpr std::size_t kPictureTypeBytes = 9;  // 17 + 5 + 8 + 3 + 32 + 2 bits
std::optional<PictureType> PeekPictureType(const std::uint8_t* data, std::size_t size);

// Reads the header and the extra-information bytes after it, leaving the reader at the first
// macroblock. Fields read before an error stay in header.
DecodeError ParsePictureHeader(common::BitReader& reader, PictureHeader& header);

}  // namespace h263
