#pragma once
// Why a picture was rejected.
#include <cstdint>

namespace h263 {

enum class DecodeError : std::uint8_t {
  kNone = 0,
  kStartCode,      // the picture does not begin with the 17-bit start code
  kVersion,        // header version 2 or more
  kSizeCode,       // the reserved picture size code 7
  kZeroSize,       // a custom size with width or height 0
  kTooLarge,       // width or height above kMaxPictureDimension
  kPictureType,    // the reserved picture type 3
  kZeroQuantiser,  // PQUANT 0
  kMcbpc,          // no MCBPC code matches
  kCbpy,           // no CBPY code matches
  kMvd,            // no MVD code matches
  kTcoef,          // no TCOEF code matches
  kIntraDc,        // intra DC 0 or 128
  kEscapeLevel,    // an escaped level of 0 (or -128 in version 0)
  kScanPosition,   // a coefficient beyond scan position 63
  kTruncated,      // the payload ends before the last macroblock
  kNoReference,    // an inter picture with no reference picture
  kSizeChange,     // an inter picture whose size differs from the reference picture's
  kNoMemory,       // buffers for a new picture size could not be allocated
};

// A short lower-case reason for diagnostics ("" for kNone).
const char* DecodeErrorText(DecodeError error);

}  // namespace h263
