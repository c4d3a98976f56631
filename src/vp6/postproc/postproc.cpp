// The post-processing schedule: level 1 deblocks every block edge with the four-pixel filter;
// levels 2-4 run the ten-pixel edge filter block row by block row, and levels 3-4 then dering
// the blocks chosen by their edge activity.
#include "vp6/postproc/postproc.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

#include "vp6/decoder_state.h"
#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc_routines.h"
#include "vp6/tables/postproc_tables.h"

namespace vp6 {
namespace {

EdgeFilterPlaneDesc EdgeFilterDesc(const PostProcPlane& plane, int quantiser, const std::int32_t* bound,
                                   std::int32_t* activity) {
  assert(quantiser >= 0 && quantiser < 64);
  assert(plane.width % 8 == 0 && plane.height % 8 == 0);
  EdgeFilterPlaneDesc desc{};
  desc.source = plane.source;
  desc.sourceStride = plane.sourceStride;
  desc.target = plane.target;
  desc.targetStride = plane.targetStride;
  desc.blockColumns = plane.width / 8;
  desc.blockRows = plane.height / 8;
  desc.threshold = kEdgeThreshold[quantiser];
  desc.bound = bound;
  desc.boundLimit = kPostBoundLimit[quantiser];
  desc.activity = activity;
  return desc;
}

bool AnyNeighbourAbove(const std::int32_t* activity, int columns, int rows, int bx, int by, int limit) {
  const std::int32_t* a = activity + by * columns + bx;
  return (bx > 0 && a[-1] > limit) || (bx + 1 < columns && a[1] > limit) || (by + 1 < rows && a[columns] > limit) ||
         (by > 0 && a[-columns] > limit);
}

// The deringing of blocks [first, first + count) of block row by, from their activity: none,
// mild, strong, or at level 4 three strong passes for chroma blocks above the neighbour limit and
// for luma blocks above the repeat limit with a neighbour above the neighbour limit.
void ChooseDering(const std::int32_t* activity, int columns, int rows, int by, int first, int count, bool luma,
                  int level, std::uint8_t* choices) {
  const std::int32_t* a = activity + by * columns + first;
  static_assert(kDeringMild == 1 && kDeringStrong == 2 && kDeringStrongThrice == 3);
  // Loops of compares without branches, for the compiler to vectorise.
  if (level == 4 && !luma) {
    for (int i = 0; i < count; ++i) {
      choices[i] = static_cast<std::uint8_t>((a[i] > kDeringMildActivity) + (a[i] > kDeringStrongActivity) +
                                             (a[i] > kDeringNeighbourActivity));
    }
    return;
  }
  int repeat = 0;  // any luma block above the repeat limit (few are)
  for (int i = 0; i < count; ++i) {
    choices[i] = static_cast<std::uint8_t>((a[i] > kDeringMildActivity) + (a[i] > kDeringStrongActivity));
    repeat |= a[i] > kDeringLumaRepeatActivity;
  }
  if (level != 4 || repeat == 0) return;
  for (int i = 0; i < count; ++i) {
    if (a[i] > kDeringLumaRepeatActivity) {
      choices[i] += AnyNeighbourAbove(activity, columns, rows, first + i, by, kDeringNeighbourActivity) ? 1 : 0;
    }
  }
}

// Derings block rows [firstRow, endRow) of a plane, block by block in raster order.
void DeringRows(const DspTable& dsp, const PostProcPlane& plane, const std::int32_t* activity, bool luma, int level,
                int quantiser, int firstRow, int endRow) {
  const int strength = kDeringStrength[quantiser];
  const int edgeWeight = kDeringEdgeWeight[quantiser];
  if (strength == 0 && edgeWeight == 0) return;  // every weight is 0: no pixel changes
  const int columns = plane.width / 8;
  const int rows = plane.height / 8;
  constexpr int kChunk = 128;
  std::uint8_t choices[kChunk];
  for (int by = firstRow; by < endRow; ++by) {
    std::uint8_t* row = plane.target + 8 * by * plane.targetStride;
    for (int first = 0; first < columns; first += kChunk) {
      const int count = std::min(kChunk, columns - first);
      ChooseDering(activity, columns, rows, by, first, count, luma, level, choices);
      dsp.deringRow(row + 8 * first, plane.targetStride, choices, count, strength, edgeWeight);
    }
  }
}

// The one-pixel ring around the picture that deringing reads: left and right of rows
// [firstRow, endRow).
void FillRingSides(std::uint8_t* plane, std::int32_t stride, int width, int firstRow, int endRow) {
  for (int y = firstRow; y < endRow; ++y) {
    std::uint8_t* row = plane + y * stride;
    row[-1] = row[0];
    row[width] = row[width - 1];
  }
}

void FillRingTop(std::uint8_t* plane, std::int32_t stride, int width) {
  std::memcpy(plane - stride - 1, plane - 1, width + 2);
}

void FillRingBottom(std::uint8_t* plane, std::int32_t stride, int width, int height) {
  std::memcpy(plane + height * stride - 1, plane + (height - 1) * stride - 1, width + 2);
}

// Deringing follows the edge filter a few block rows behind, while the rows it reads are still
// in the cache. A block row reads itself, one row above and one below, their ring pixels and the
// activity of its neighbours, all of which must be final (edge-filtered, before any deringing):
// after edge filter step d the block rows before d - 3 are (a version may leave the vertical
// edges of three block rows to later steps), so the ring is filled for those rows and deringing
// goes one further row behind. The order of every write is the one of the whole-picture passes:
// each block row's ring before any deringing that reads or changes those rows, each block after
// the blocks before it.
class DeringFollower {
 public:
  DeringFollower(const DspTable& dsp, const PostProcPlane& plane, const std::int32_t* activity, bool luma, int level,
                 int quantiser)
      : dsp_(dsp), plane_(plane), activity_(activity), luma_(luma), level_(level), quantiser_(quantiser) {}

  // Edge filter step d of the plane is done.
  void AfterStep(int d) { CatchUp(d - 3, d - 4); }
  // The whole plane is edge-filtered.
  void Finish() {
    const int rows = plane_.height / 8;
    CatchUp(rows, rows);
  }

 private:
  void CatchUp(int finalRows, int deringRows) {
    const int rows = plane_.height / 8;
    for (; ringRows_ < finalRows; ++ringRows_) {
      FillRingSides(plane_.target, plane_.targetStride, plane_.width, 8 * ringRows_, 8 * ringRows_ + 8);
      if (ringRows_ == 0) FillRingTop(plane_.target, plane_.targetStride, plane_.width);
      if (ringRows_ == rows - 1) FillRingBottom(plane_.target, plane_.targetStride, plane_.width, plane_.height);
    }
    if (deringRows > deringDone_) {
      DeringRows(dsp_, plane_, activity_, luma_, level_, quantiser_, deringDone_, deringRows);
      deringDone_ = deringRows;
    }
  }

  const DspTable& dsp_;
  const PostProcPlane& plane_;
  const std::int32_t* activity_;
  bool luma_;
  int level_;
  int quantiser_;
  int ringRows_ = 0;    // block rows whose ring pixels are filled
  int deringDone_ = 0;  // block rows deringed
};

}  // namespace

void FillPlaneRing(std::uint8_t* plane, std::int32_t stride, int width, int height) {
  FillRingSides(plane, stride, width, 0, height);
  FillRingTop(plane, stride, width);
  FillRingBottom(plane, stride, width, height);
}

void PostProcessPicture(const PostProcPicture& picture, int level, int quantiser, const PostProcBuffers& buffers,
                        const DspTable& dsp) {
  if (picture.planeCount < 1 || picture.planes[0].width <= 0 || picture.planes[0].height <= 0) return;
  assert(level >= 1 && level <= 4);
  quantiser = std::clamp(quantiser, 0, 63);
  std::int32_t* bound = buffers.boundTable + 256;
  dsp.buildBoundTable(buffers.boundTable, kPostBoundLimit[quantiser]);
  EdgeFilterPlaneDesc desc[3];
  std::int32_t* activity = buffers.activity;
  for (int i = 0; i < picture.planeCount; ++i) {
    const PostProcPlane& plane = picture.planes[i];
    const int blocks = (plane.width / 8) * (plane.height / 8);
    std::fill_n(activity, blocks, 0);
    desc[i] = EdgeFilterDesc(plane, quantiser, bound, activity);
    activity += blocks;
  }
  if (level == 1) {
    for (int i = 0; i < picture.planeCount; ++i) {
      for (int d = 0; d < desc[i].blockRows; ++d) dsp.deblockRow4(&desc[i], d);
    }
    return;
  }
  // Macroblock row by macroblock row: two luma block rows, then one of each chroma plane; at
  // levels 3 and 4 each plane's deringing follows its edge filter.
  const int macroblockRows = picture.planes[0].height / 16;
  const bool dering = level >= 3;
  std::optional<DeringFollower> followers[3];
  if (dering) {
    for (int i = 0; i < picture.planeCount; ++i)
      followers[i].emplace(dsp, picture.planes[i], desc[i].activity, i == 0, level, quantiser);
  }
  for (int j = 0; j < macroblockRows; ++j) {
    for (int d = 2 * j; d < 2 * j + 2; ++d) {
      dsp.edgeFilterStep(&desc[0], d);
      if (dering) followers[0]->AfterStep(d);
    }
    for (int i = 1; i < picture.planeCount; ++i) {
      dsp.edgeFilterStep(&desc[i], j);
      if (dering) followers[i]->AfterStep(j);
    }
  }
  if (!dering) return;
  for (int i = 0; i < picture.planeCount; ++i) followers[i]->Finish();
}

const YuvFrame* PostProcessFrame(Vp6DecoderState& state, int level, int quantiser) {
  const YuvFrame* source = state.outputFrame;
  YuvFrame* target = state.postProc->frames[0];
  PostProcPicture picture{};
  picture.planes[0] = {source->lumaPlane,  source->lumaStride, target->lumaPlane,
                       target->lumaStride, source->width,      source->height};
  picture.planeCount = 1;
  if (!state.lumaOnly && source->uPlane != nullptr && target->uPlane != nullptr) {
    picture.planes[1] = {source->uPlane,       source->chromaStride, target->uPlane,
                         target->chromaStride, source->chromaWidth,  source->chromaHeight};
    picture.planes[2] = {source->vPlane,       source->chromaStride, target->vPlane,
                         target->chromaStride, source->chromaWidth,  source->chromaHeight};
    picture.planeCount = 3;
  }
  state.postProc->level = level;
  state.postProc->quantiser = quantiser;
  PostProcessPicture(picture, level, quantiser, {state.postProc->activity, state.postProc->boundTable}, *state.dsp);
  return target;
}

}  // namespace vp6
