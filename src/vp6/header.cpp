// Frame header: fixed-width fields, boolean-coded fields and the rejection rules.
#include "vp6/header.h"

#include "vp6/block/dequant.h"

namespace vp6 {

namespace {

// Parses a frame header in two stages over one payload. Fixed-width fields come first through the
// state's BitReader; they fix the byte where a BoolDecoder then starts for the remaining fields,
// so the reads must keep their order. A key frame records version, profile and size in the state,
// and later inter frames take them from there to decide which fields are present.
void ReadFilterFields(Vp6DecoderState& state, BoolDecoder& d, bool shiftThreshold) {
  if (DecodeBool(d, 128)) {
    state.filterMode = 2;
    const std::int32_t threshold = static_cast<std::int32_t>(DecodeLiteral(d, 5));
    state.varianceThreshold = shiftThreshold ? threshold << 5 : threshold;
    state.vectorLengthCode = DecodeLiteral(d, 3);
  } else {
    state.filterMode = static_cast<std::uint32_t>(DecodeBool(d, 128));
  }
  // 16 lies just above the coded range 0..15, so it stays distinct from a selection read from the
  // stream.
  state.filterSelection = state.version > 7 ? DecodeLiteral(d, 4) : 16;
}

}  // namespace

Vp6Reason ParseHeader(Vp6DecoderState& state) {
  common::BitReader& bits = state.bitReader;
  state.isInterFrame = common::ReadBits(bits, 1);
  state.quantiser = common::ReadBits(bits, 6);
  state.separatedCoefficients = common::ReadBits(bits, 1);

  if (!state.isInterFrame) {
    const std::uint32_t version = common::ReadBits(bits, 5);
    const std::uint32_t profile = common::ReadBits(bits, 2);
    const std::uint32_t reserved = common::ReadBits(bits, 1);
    // The first key frame's fields stay recorded even when the frame is rejected.
    state.version = version;
    state.profile = profile;
    if (version > 8) return Vp6Reason::VersionAboveEight;
    if (reserved != 0) return Vp6Reason::ReservedBitSet;
  } else if (state.blocksAcross == 0 || state.blocksDown == 0) {
    return Vp6Reason::NoKeyFrameYet;
  }

  const bool hasPartition = state.separatedCoefficients == 1 || state.profile == 0;
  // The one-bit, six-bit and one-bit fields fill one byte; a key frame's 5 + 2 + 1 bits fill a
  // second. With a partition offset, a key frame's boolean part therefore starts at byte 4.
  const std::uint32_t fixedBytes = state.isInterFrame ? 1 : 2;
  if (hasPartition) state.partitionOffset = common::ReadBits(bits, 16);
  if (common::Overread(bits)) return Vp6Reason::HeaderPastPayload;
  const std::size_t boolStart = fixedBytes + (hasPartition ? 2 : 0);
  const std::uint8_t* start = bits.data + (boolStart < bits.size ? boolStart : bits.size);
  InitBoolDecoder(state.boolDecoder, start, bits.data + bits.size);
  BoolDecoder& d = state.boolDecoder;

  if (!state.isInterFrame) {
    const std::int32_t rows = static_cast<std::int32_t>(DecodeLiteral(d, 8));
    const std::int32_t columns = static_cast<std::int32_t>(DecodeLiteral(d, 8));
    // Still read, because each literal moves the decoder on to the next field.
    DecodeLiteral(d, 8);  // display rows and columns, and the scaling mode: not used
    DecodeLiteral(d, 8);
    DecodeLiteral(d, 2);
    // Sizes are coded in 16-pixel units of two blocks each; an unchanged size keeps the present
    // buffers.
    if (rows * 2 != state.blocksDown || columns * 2 != state.blocksAcross) {
      if (rows == 0 || columns == 0) return Vp6Reason::ZeroSize;
      state.width = columns * 16;
      state.height = rows * 16;
      if (!Redimension(state)) return Vp6Reason::NoMemory;
    }
    if (state.profile != 0) ReadFilterFields(state, d, state.version <= 7);
  } else {
    state.goldenRefresh = static_cast<std::uint32_t>(DecodeBool(d, 128));
    if (state.profile != 0) {
      state.interFilterBits = static_cast<std::uint32_t>(DecodeBool(d, 128));
      // Ends up as 0, 2 or 3.
      if (state.interFilterBits) state.interFilterBits = 2 + static_cast<std::uint32_t>(DecodeBool(d, 128));
      if (state.version <= 7) {
        state.filterSelection = 16;
      } else if (DecodeBool(d, 128)) {
        // Without the flag, the filter fields of earlier frames stay in force.
        ReadFilterFields(state, d, false);
      }
    }
  }

  state.useHuffman = static_cast<std::uint32_t>(DecodeBool(d, 128));
  RebuildDequantFactors(*state.dequant, static_cast<std::int32_t>(state.quantiser),
                        static_cast<std::int32_t>(state.version));
  state.xMin = 8;
  // Computed after any re-dimensioning. The vector check places a macroblock at (column + 3) * 64
  // but at row * 64, hence the wider horizontal limit: 10 bordered columns give 1016.
  state.xMax = state.borderedColumns * 64 + 376;
  state.yMin = 8;
  state.yMax = state.borderedRows * 64 - 8;
  return Vp6Reason::None;
}

}  // namespace vp6
