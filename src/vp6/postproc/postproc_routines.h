#pragma once
// The post-processing filters that sit in the routine table: the bounded-correction table, one
// block row of the four-pixel deblocking of level 1, one block-row step of the ten-pixel edge
// filter of levels 2-4, and the deringing of a block row. Every level (x86/) gives results identical
// to these references.
#include <cstdint>

#include "vp6/dsp_table.h"

namespace vp6 {

// Fills the post-processing entries of the table with the reference routines.
void FillPostProcRoutinesRef(DspTable& table);

// Bounded correction B_L(x): x when |x| < L, 2L - x when L <= x < 2L, -2L - x when
// -2L < x <= -L, 0 otherwise.
inline int BoundedCorrection(int x, int limit) {
  const int a = x < 0 ? -x : x;
  const int m = a < 2 * limit - a ? a : 2 * limit - a;  // min(|x|, 2L - |x|)
  const int r = m > 0 ? m : 0;
  return x < 0 ? -r : r;
}

// Activity thresholds of the deringing decision (32 lines times 12, 72, 90 and 180).
inline constexpr int kDeringMildActivity = 384;
inline constexpr int kDeringStrongActivity = 2304;
inline constexpr int kDeringLumaRepeatActivity = 2880;
inline constexpr int kDeringNeighbourActivity = 5760;

// Whether the below-side measures of the top picture boundary (filtered by step 0 against the
// replicated border rows) count towards the activity of block row 0.
inline constexpr bool kTopBoundaryCountsActivity = true;

void BuildBoundTableRef(std::int32_t* boundTable, std::int32_t limit);
// The four-pixel deblocking of one edge, which DeblockRow4Ref applies edge by edge: pixel is the
// first pixel after the edge in the first line (vertical edge: 8 rows; horizontal edge: 8
// columns); bound points at entry 256 of the bound table.
void DeblockVertical4Ref(std::uint8_t* pixel, std::int32_t stride, const std::int32_t* bound);
void DeblockHorizontal4Ref(std::uint8_t* pixel, std::int32_t stride, const std::int32_t* bound);
void DeblockRow4Ref(const EdgeFilterPlaneDesc* plane, std::int32_t blockRow);
void EdgeFilterStepRef(const EdgeFilterPlaneDesc* plane, std::int32_t step);
void DeringRowRef(std::uint8_t* row, std::int32_t stride, const std::uint8_t* choices, std::int32_t blocks,
                  std::int32_t strength, std::int32_t edgeWeight);

// Copies rows of the decoded plane to the target: the rows no edge reaches at the top and the
// bottom of every version's step.
void CopyPlaneRows(const EdgeFilterPlaneDesc& plane, int firstRow, int rowCount);

}  // namespace vp6
