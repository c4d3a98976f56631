#pragma once
// The macroblock layer of one picture: every macroblock parsed and reconstructed in raster order.
#include <cstdint>

#include "common/bit_reader.h"
#include "h263/block/dsp.h"
#include "h263/decode_error.h"
#include "h263/frame_buffer.h"
#include "h263/picture_header.h"

namespace h263 {

struct PictureContext {
  const PictureHeader* header;
  const Geometry* geometry;
  const DspTable* dsp;
  Frame* target;            // planes being decoded
  const Frame* reference;   // edge-extended reference planes; null for intra pictures
  std::int8_t* vectorGrid;  // (2 * mbColumns) x (2 * mbRows) vectors (x, y)
};

// Decodes all macroblocks into context.target; stops at the first error.
DecodeError DecodeMacroblocks(common::BitReader& reader, const PictureContext& context);

}  // namespace h263
