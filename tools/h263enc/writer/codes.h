#pragma once
// Writing the variable-length codes and the escapes of the macroblock and block layers.
#include <cstdint>

#include "h263/tables/vlc_tables.h"
#include "vp6enc/writer/bit_writer.h"

namespace h263writer {

using BitWriter = vp6writer::BitWriter;

// MCBPC of the macroblock type with CBPC 0..3 (intra picture: INTRA or INTRA+Q only), or stuffing.
void PutMcbpc(BitWriter& w, bool intraPicture, h263::MbType type, int cbpc);
// CBPY of the intra pattern (Y0 in the top bit).
void PutCbpy(BitWriter& w, int intraPattern);
// One MVD component, -32..32.
void PutMvd(BitWriter& w, int difference);

// How a coefficient event is written.
enum class EventForm {
  kTable,       // its table code where there is one, else an escape
  kEscape,      // an escape even where a table code exists (7-bit level form in version 1 when it fits)
  kLongEscape,  // version 1: an escape with the 11-bit level form even for a small level
};

struct EventCounts {
  int tableCodes = 0;
  int escapes8 = 0;   // version 0
  int escapes7 = 0;   // version 1, 7-bit level
  int escapes11 = 0;  // version 1, 11-bit level
};

// A TCOEF event; level is within -127..127 (version 0) or -1024..1023 (version 1), never 0.
void PutEvent(BitWriter& w, int version, bool last, int run, int level, EventForm form, EventCounts& counts);

}  // namespace h263writer
