// SSE2 versions of the four-pixel deblocking and the edge filter step: eight lines (or eight
// pixels of a block row) at a time in 16-bit lanes.
#include <emmintrin.h>

#include <algorithm>

#include "vp6/postproc/postproc_routines.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/postproc_lanes.h"

namespace vp6 {
namespace {

// Both routines bind shared lane templates to SSE2 and work through a plane one block row per
// call. The edge filter step runs horizontal edges before vertical ones. The four-pixel deblocking
// copies its eight rows, then filters them in place in target, splitting the horizontal edge into
// passes before and after the vertical edges.
struct Sse2Tag {};
using Sse2Lanes = postproc_lanes::Sse2Ops<Sse2Tag>;  // eight 16-bit lanes

}  // namespace

void EdgeFilterStepSse2(const EdgeFilterPlaneDesc* plane, std::int32_t step) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = step;
  const int columns = p.blockColumns;
  const auto k = postproc_lanes::LineConstantsOf<Sse2Lanes>(p);
  if (d == 0) CopyPlaneRows(p, 0, 4);
  for (int bx = 0; bx < columns; ++bx) postproc_lanes::HorizontalEdgeOfBlock<Sse2Lanes>(p, d, bx, k);
  if (d >= 1) postproc_lanes::VerticalEdgesOfRow<Sse2Lanes>(p, d, k);
  if (d == p.blockRows - 1) postproc_lanes::EdgeFilterLastRow<Sse2Lanes>(p, d);
}

void DeblockRow4Sse2(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow) {
  const EdgeFilterPlaneDesc& p = *plane;
  const int d = blockRow;
  const std::int32_t stride = p.targetStride;
  CopyPlaneRows(p, 8 * d, 8);
  std::uint8_t* row = p.target + 8 * d * stride;
  // The cast keeps the value only for a boundLimit up to 16383; a limit of 10 puts 20 in each
  // lane.
  const __m128i twiceLimit = _mm_set1_epi16(static_cast<short>(2 * p.boundLimit));
  // Block row 0 has no block row above it, so no horizontal edge.
  if (d >= 1) {
    for (int bx = 0; bx < p.blockColumns; ++bx) {
      postproc_lanes::DeblockHorizontal8<Sse2Lanes>(row + 8 * bx, stride, twiceLimit,
                                                    postproc_lanes::EarlyColumns8<Sse2Lanes>(bx == 0));
    }
  }
  // Each byte register widens to two of eight lanes, so pa and qa fill a[0] to a[3]; packing
  // saturates back to 0..255.
  auto filter = [twiceLimit](__m128i& pa, __m128i& qa, __m128i& pb, __m128i& qb) {
    __m128i a[4], b[4];
    postproc_lanes::Widen<Sse2Lanes>(pa, qa, a);
    postproc_lanes::Widen<Sse2Lanes>(pb, qb, b);
    postproc_lanes::Deblock4Lines<Sse2Lanes>(a[0], a[1], a[2], a[3], twiceLimit);
    postproc_lanes::Deblock4Lines<Sse2Lanes>(b[0], b[1], b[2], b[3], twiceLimit);
    pa = _mm_packus_epi16(a[0], a[1]);
    qa = _mm_packus_epi16(a[2], a[3]);
    pb = _mm_packus_epi16(b[0], b[1]);
    qb = _mm_packus_epi16(b[2], b[3]);
  };
  // The mask selects bytes 0..3 and 8..11, the first four of each eight-byte half.
  auto blend = [](__m128i old, __m128i fresh) {
    return postproc_lanes::KeepBytes<Sse2Lanes>(fresh, old, _mm_setr_epi32(-1, 0, -1, 0));
  };
  postproc_lanes::DeblockVerticalEdges<Sse2Lanes>(row, stride, 1, p.blockColumns, filter, blend);
  // These columns must wait for the vertical edges; block 0 has no such edge on its left and gets
  // no late pass.
  if (d >= 1) {
    for (int bx = 1; bx < p.blockColumns; ++bx) {
      postproc_lanes::DeblockHorizontal8<Sse2Lanes>(row + 8 * bx, stride, twiceLimit,
                                                    postproc_lanes::LateColumns8<Sse2Lanes>());
    }
  }
}

}  // namespace vp6
