// Reasons of rejected pictures as text.
#include "h263/decode_error.h"

namespace h263 {

// Maps each decode error to a fixed string literal, which the caller must not free. The switch has
// no default label, so compilers that check enum switches can warn when a new error has no text.
const char* DecodeErrorText(DecodeError error) {
  switch (error) {
    case DecodeError::kNone: return "";
    case DecodeError::kStartCode: return "bad start code";
    case DecodeError::kVersion: return "unknown header version";
    case DecodeError::kSizeCode: return "reserved picture size code";
    case DecodeError::kZeroSize: return "picture width or height 0";
    // The limit is written out in the text, so it has to change together with
    // kMaxPictureDimension.
    case DecodeError::kTooLarge: return "picture larger than 4096x4096";
    case DecodeError::kPictureType: return "reserved picture type";
    case DecodeError::kZeroQuantiser: return "quantiser 0";
    case DecodeError::kMcbpc: return "bad MCBPC code";
    case DecodeError::kCbpy: return "bad CBPY code";
    case DecodeError::kMvd: return "bad MVD code";
    case DecodeError::kTcoef: return "bad TCOEF code";
    case DecodeError::kIntraDc: return "bad intra DC";
    case DecodeError::kEscapeLevel: return "bad escaped level";
    case DecodeError::kScanPosition: return "coefficient beyond position 63";
    case DecodeError::kTruncated: return "payload ends inside the picture";
    case DecodeError::kNoReference: return "inter picture without reference";
    case DecodeError::kSizeChange: return "inter picture changes the size";
    case DecodeError::kNoMemory: return "out of memory";
  }
  // Reached only by a value that is none of the enumerators, such as a number cast to DecodeError.
  return "unknown error";
}

}  // namespace h263
