/*
 * Turns the bytes of one sequence parameter set into a SequenceParameters record, then judges and
 * interprets that record without going back to the bytes. ParseSequenceParameters takes out the
 * escape bytes and walks the fields in stream order, passing one RbspReader on to the helpers. No
 * field carries its own position, so even unneeded values must be read to reach the next one.
 * Running out of bits sets the reader's overRead flag, which is turned into an error after the
 * last field.
 */
#include "h264/sequence_parameters.h"

#include <array>

#include "h264/rbsp_reader.h"

namespace h264 {
namespace {

constexpr std::uint8_t kSpsUnitType = 7;

// Pixel aspect ratios of aspect_ratio_idc 1..16 (index 0 unused).
constexpr std::array<std::array<std::uint16_t, 2>, 17> kAspectRatios = {{{0, 0},
                                                                         {1, 1},
                                                                         {12, 11},
                                                                         {10, 11},
                                                                         {16, 11},
                                                                         {40, 33},
                                                                         {24, 11},
                                                                         {20, 11},
                                                                         {32, 11},
                                                                         {80, 33},
                                                                         {18, 11},
                                                                         {15, 11},
                                                                         {64, 33},
                                                                         {160, 99},
                                                                         {4, 3},
                                                                         {3, 2},
                                                                         {2, 1}}};
constexpr std::uint32_t kExtendedSar = 255;

// Profiles whose set carries chroma format, bit depths and scaling lists after the id. For the
// others the defaults stay, 4:2:0 at 8 bits. A wrong answer here shifts the reading of every later
// field.
bool HasChromaFormatFields(std::uint8_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

// Decodes the list only to find where it ends, as its length in bits depends on its values. Once
// next is 0 the remaining entries have no bits: a first difference of -8 gives (8 - 8 + 256) % 256
// = 0, so a single code stands for the whole list.
void SkipScalingList(RbspReader& r, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !r.overRead; ++j) {
    if (next != 0) next = (last + ReadSe(r) + 256) % 256;
    last = next == 0 ? last : next;
  }
}

void SkipHrdParameters(RbspReader& r) {
  const std::uint32_t cpbCount = ReadUe(r) + 1;
  if (cpbCount > 32) {
    // More than 32 entries is no valid count. The sticky flag is raised by hand, so
    // ParseSequenceParameters rejects the whole unit at its end.
    r.overRead = true;
    return;
  }
  ReadBits(r, 8);  // bit_rate_scale, cpb_size_scale
  for (std::uint32_t i = 0; i < cpbCount; ++i) {
    ReadUe(r);
    ReadUe(r);
    ReadBit(r);
  }
  ReadBits(r, 20);  // four delay and offset lengths
}

void ParseVui(RbspReader& r, SequenceParameters* sps) {
  if (ReadBit(r)) {  // aspect_ratio_info_present_flag
    const std::uint32_t idc = ReadBits(r, 8);
    // An idc of 17 to 254 matches neither branch and leaves the ratio at 0, as if none were
    // signalled.
    if (idc == kExtendedSar) {
      sps->sarWidth = ReadBits(r, 16);
      sps->sarHeight = ReadBits(r, 16);
    } else if (idc < kAspectRatios.size()) {
      sps->sarWidth = kAspectRatios[idc][0];
      sps->sarHeight = kAspectRatios[idc][1];
    }
    // A ratio with one zero side, such as 40:0, is unusable; clearing both sides lets callers
    // recognise "no ratio" by either one.
    if (sps->sarWidth == 0 || sps->sarHeight == 0) sps->sarWidth = sps->sarHeight = 0;
  }
  if (ReadBit(r)) ReadBit(r);  // overscan
  if (ReadBit(r)) {            // video_signal_type_present_flag
    ReadBits(r, 3);            // video_format
    sps->colourSignalled = true;
    sps->fullRange = ReadBit(r) != 0;
    if (ReadBit(r)) {   // colour_description_present_flag
      ReadBits(r, 16);  // colour primaries, transfer characteristics
      sps->matrixCoefficients = static_cast<std::uint8_t>(ReadBits(r, 8));
    }
  }
  if (ReadBit(r)) {  // chroma location
    ReadUe(r);
    ReadUe(r);
  }
  if (ReadBit(r)) ReadBits(r, 32 + 32 + 1);  // timing: units per tick, time scale, fixed rate
  const bool nalHrd = ReadBit(r) != 0;
  if (nalHrd) SkipHrdParameters(r);
  const bool vclHrd = ReadBit(r) != 0;
  if (vclHrd) SkipHrdParameters(r);
  if (nalHrd || vclHrd) ReadBit(r);  // low_delay_hrd_flag
  ReadBit(r);                        // pic_struct_present_flag
  if (ReadBit(r)) {                  // bitstream_restriction_flag
    ReadBit(r);
    for (int i = 0; i < 4; ++i) ReadUe(r);  // max bytes/bits, motion vector lengths
    sps->maxReorderFrames = ReadUe(r);
    ReadUe(r);  // max_dec_frame_buffering
    // Zeros read past the end must not pass for a signalled reorder depth of 0.
    sps->reorderSignalled = !r.overRead;
  }
}

}  // namespace

// Works on a local record and copies it to `out` as the last step, so after an error the caller's
// record is as it was. The four-byte minimum covers the header, profile, constraint flags and
// level.
const char* ParseSequenceParameters(const std::uint8_t* unit, std::size_t size, SequenceParameters* out) {
  if (size < 4 || (unit[0] & 0x1F) != kSpsUnitType) return "not a sequence parameter set";
  const std::vector<std::uint8_t> payload = UnescapedPayload(unit + 1, size - 1);
  RbspReader r = MakeRbspReader(payload);
  SequenceParameters sps;
  sps.profile = static_cast<std::uint8_t>(ReadBits(r, 8));
  ReadBits(r, 8);  // constraint flags
  sps.level = static_cast<std::uint8_t>(ReadBits(r, 8));
  sps.id = ReadUe(r);
  if (sps.id > 31) return "sequence parameter set id out of range";
  if (HasChromaFormatFields(sps.profile)) {
    sps.chromaFormat = ReadUe(r);
    if (sps.chromaFormat > 3) return "bad chroma format";
    if (sps.chromaFormat == 3) ReadBit(r);  // separate_colour_plane_flag
    sps.bitDepthLuma = ReadUe(r) + 8;
    sps.bitDepthChroma = ReadUe(r) + 8;
    if (sps.bitDepthLuma > 14 || sps.bitDepthChroma > 14) return "bad bit depth";
    ReadBit(r);  // qpprime_y_zero_transform_bypass_flag
    if (ReadBit(r)) {
      // The first six lists are 4 x 4 with 16 entries, the rest 8 x 8 with 64; 4:4:4 has four more
      // of the latter.
      const int lists = sps.chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        if (ReadBit(r)) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  if (ReadUe(r) > 12) return "bad frame number length";
  const std::uint32_t orderType = ReadUe(r);
  if (orderType == 0) {
    if (ReadUe(r) > 12) return "bad picture order count length";
  } else if (orderType == 1) {
    ReadBit(r);
    ReadSe(r);
    ReadSe(r);
    const std::uint32_t cycle = ReadUe(r);
    if (cycle > 255) return "bad picture order count cycle";
    for (std::uint32_t i = 0; i < cycle; ++i) ReadSe(r);
  } else if (orderType != 2) {
    return "bad picture order count type";
  }
  sps.maxRefFrames = ReadUe(r);
  ReadBit(r);  // gaps_in_frame_num_value_allowed_flag
  const std::uint32_t widthMbs = ReadUe(r) + 1;
  const std::uint32_t heightMapUnits = ReadUe(r) + 1;
  sps.frameMbsOnly = ReadBit(r) != 0;
  if (!sps.frameMbsOnly) ReadBit(r);  // mb_adaptive_frame_field_flag
  ReadBit(r);                         // direct_8x8_inference_flag
  // The largest picture any level allows is 139264 macroblocks; more is a damaged unit.
  constexpr std::uint32_t kMaxMbsPerSide = 1024;
  // The bound keeps the products below small: at most 1024 * 16 * 2 = 32768. The area is judged
  // later, by UnsupportedFeature: 1024 x 1024 macroblocks pass here and are refused there.
  if (widthMbs > kMaxMbsPerSide || heightMapUnits > kMaxMbsPerSide) return "picture size out of range";
  sps.codedWidth = widthMbs * 16;
  // When fields may be coded, a map unit spans two macroblock rows: 34 * 16 * 2 = 1088 lines, the
  // same as 68 * 16 for frames only.
  sps.codedHeight = heightMapUnits * 16 * (sps.frameMbsOnly ? 1 : 2);
  std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (ReadBit(r)) {
    for (std::uint32_t& c : crop) c = ReadUe(r);
  }
  const std::uint32_t unitX = sps.chromaFormat == 1 || sps.chromaFormat == 2 ? 2 : 1;
  // Crop offsets count in these units, not in pixels. With 1088 coded lines, 4:2:0 and frames
  // only, unitY is 2, so a bottom offset of 4 removes 8 lines and leaves 1080.
  const std::uint32_t unitY = (sps.chromaFormat == 1 ? 2 : 1) * (sps.frameMbsOnly ? 1 : 2);
  const std::uint64_t cropX = std::uint64_t{unitX} * (std::uint64_t{crop[0]} + crop[1]);
  const std::uint64_t cropY = std::uint64_t{unitY} * (std::uint64_t{crop[2]} + crop[3]);
  // The sums are 64-bit, so huge offsets cannot wrap round to small ones. Refusing equality too
  // keeps width and height at least 1.
  if (cropX >= sps.codedWidth || cropY >= sps.codedHeight) return "cropping larger than the picture";
  sps.width = sps.codedWidth - static_cast<std::uint32_t>(cropX);
  sps.height = sps.codedHeight - static_cast<std::uint32_t>(cropY);
  if (ReadBit(r)) ParseVui(r, &sps);
  if (r.overRead) return "sequence parameter set cut short";
  *out = sps;
  return nullptr;
}

const char* UnsupportedFeature(const SequenceParameters& sps) {
  // The most macroblocks a picture of the highest level has (8192 x 4320 pixels and the like).
  constexpr std::uint64_t kMaxMacroblocks = 139264;
  if (std::uint64_t{sps.codedWidth / 16} * (sps.codedHeight / 16) > kMaxMacroblocks)
    return "picture larger than any H.264 level allows";
  if (!sps.frameMbsOnly) return "interlaced (field) coding is not supported";
  if (sps.chromaFormat == 0) return "monochrome (4:0:0) pictures are not supported";
  if (sps.chromaFormat == 2) return "4:2:2 chroma sampling is not supported";
  if (sps.chromaFormat == 3) return "4:4:4 chroma sampling is not supported";
  if (sps.bitDepthLuma != 8 || sps.bitDepthChroma != 8) return "more than 8 bits per sample is not supported";
  return nullptr;
}

picture::ColourSpace ColourSpaceOf(const SequenceParameters& sps) {
  using picture::ColourMatrix;
  constexpr std::uint32_t kHdLines = 720;
  picture::ColourSpace signal;
  signal.matrix = sps.height >= kHdLines ? ColourMatrix::Bt709 : ColourMatrix::Bt601;
  if (!sps.colourSignalled) return signal;
  signal.fullRange = sps.fullRange;
  // The signalled range holds even when the matrix falls back to the size rule: matrix 2 at 1080
  // lines gives BT.709 with the stream's own range.
  switch (sps.matrixCoefficients) {
    case 1: signal.matrix = ColourMatrix::Bt709; break;
    case 5:  // BT.470 system B/G
    case 6:  // SMPTE 170M
      signal.matrix = ColourMatrix::Bt601;
      break;
    default:  // unspecified or a matrix we have no table for: the size rule
      break;
  }
  return signal;
}

}  // namespace h264
