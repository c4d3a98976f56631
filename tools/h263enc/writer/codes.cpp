// Code writing from the code lists of the format.
#include "h263enc/writer/codes.h"

#include <cstdlib>

namespace h263writer {

// Turns macroblock types, coded block patterns, vector differences and coefficient events into
// bits by searching the format's code lists for a matching entry. The first match is written and
// ends the search. The macroblock type, pattern and vector writers abort when nothing matches,
// because a missing entry means the caller asked for something the syntax cannot express. PutEvent
// instead falls back to an escape, whose layout depends on the version, and counts which form it
// used.
void PutMcbpc(BitWriter& w, bool intraPicture, h263::MbType type, int cbpc) {
  const auto& list = intraPicture ? h263::kMcbpcIntraCodes.data() : h263::kMcbpcInterCodes.data();
  const std::size_t size = intraPicture ? h263::kMcbpcIntraCodes.size() : h263::kMcbpcInterCodes.size();
  for (std::size_t i = 0; i < size; ++i) {
    const h263::McbpcCode& c = list[i];
    // Stuffing matches on type alone, so its cbpc argument is ignored.
    if (c.type == type && (type == h263::MbType::kStuffing || c.cbpc == cbpc)) {
      w.Put(c.code, c.length);
      return;
    }
  }
  std::abort();  // a type the picture cannot carry
}

void PutCbpy(BitWriter& w, int intraPattern) {
  for (const h263::CbpyCode& c : h263::kCbpyCodes) {
    if (c.cbpy == intraPattern) {
      w.Put(c.code, c.length);
      return;
    }
  }
  std::abort();
}

void PutMvd(BitWriter& w, int difference) {
  for (const h263::MvdCode& c : h263::kMvdCodes) {
    if (c.value == difference) {
      w.Put(c.code, c.length);
      return;
    }
  }
  std::abort();
}

void PutEvent(BitWriter& w, int version, bool last, int run, int level, EventForm form, EventCounts& counts) {
  const int magnitude = std::abs(level);
  if (form == EventForm::kTable) {
    for (const h263::TcoefCode& c : h263::kTcoefCodes) {
      if (c.last == (last ? 1 : 0) && c.run == run && c.level == magnitude) {
        w.Put(c.code, c.length);
        // The table holds magnitudes only, so the sign follows as a separate bit, 1 for negative.
        w.Put(level < 0 ? 1 : 0, 1);
        ++counts.tableCodes;
        return;
      }
    }
  }
  w.Put(h263::kTcoefEscapeCode, h263::kTcoefEscapeLength);
  if (version == 0) {
    w.Put(last ? 1 : 0, 1);
    w.Put(static_cast<std::uint32_t>(run), 6);
    // Masking keeps the two's complement low bits: level -3 is sent as 0xFD.
    w.Put(static_cast<std::uint32_t>(level) & 0xFF, 8);
    ++counts.escapes8;
    return;
  }
  // Seven signed bits hold -64..63, so level 64 takes the 11-bit form whatever form was asked for.
  const bool longLevel = form == EventForm::kLongEscape || level < -64 || level > 63;
  w.Put(longLevel ? 1 : 0, 1);
  w.Put(last ? 1 : 0, 1);
  w.Put(static_cast<std::uint32_t>(run), 6);
  if (longLevel) {
    w.Put(static_cast<std::uint32_t>(level) & 0x7FF, 11);
    ++counts.escapes11;
  } else {
    w.Put(static_cast<std::uint32_t>(level) & 0x7F, 7);
    ++counts.escapes7;
  }
}

}  // namespace h263writer
