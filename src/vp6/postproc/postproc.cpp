// The post-processing schedule: level 1 deblocks every block edge with the four-pixel filter;
// levels 2-4 run the ten-pixel edge filter block row by block row, and levels 3-4 then dering
// the blocks chosen by their edge activity.
#include "vp6/postproc/postproc.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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

void DeringPlane(const DspTable& dsp, const PostProcPlane& plane, const std::int32_t* activity, bool luma, int level,
                 int quantiser) {
  const int strength = kDeringStrength[quantiser];
  const int edgeWeight = kDeringEdgeWeight[quantiser];
  const int columns = plane.width / 8;
  const int rows = plane.height / 8;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) {
      const int act = activity[by * columns + bx];
      std::uint8_t* block = plane.target + 8 * by * plane.targetStride + 8 * bx;
      int strongPasses = 0;
      if (level == 4 && luma && act > kDeringLumaRepeatActivity) {
        strongPasses = AnyNeighbourAbove(activity, columns, rows, bx, by, kDeringNeighbourActivity) ? 3 : 1;
      } else if (level == 4 && !luma && act > kDeringNeighbourActivity) {
        strongPasses = 3;
      } else if (act > kDeringStrongActivity) {
        strongPasses = 1;
      } else if (act > kDeringMildActivity) {
        dsp.deringMild(block, plane.targetStride, strength, edgeWeight);
      }
      for (int pass = 0; pass < strongPasses; ++pass) {
        dsp.deringStrong(block, plane.targetStride, strength, edgeWeight);
      }
    }
  }
}

}  // namespace

void FillPlaneRing(std::uint8_t* plane, std::int32_t stride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + y * stride;
    row[-1] = row[0];
    row[width] = row[width - 1];
  }
  std::memcpy(plane - stride - 1, plane - 1, width + 2);
  std::memcpy(plane + height * stride - 1, plane + (height - 1) * stride - 1, width + 2);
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
  // Macroblock row by macroblock row: two luma block rows, then one of each chroma plane.
  const int macroblockRows = picture.planes[0].height / 16;
  for (int j = 0; j < macroblockRows; ++j) {
    dsp.edgeFilterStep(&desc[0], 2 * j);
    dsp.edgeFilterStep(&desc[0], 2 * j + 1);
    for (int i = 1; i < picture.planeCount; ++i) dsp.edgeFilterStep(&desc[i], j);
  }
  if (level < 3) return;
  for (int i = 0; i < picture.planeCount; ++i) {
    const PostProcPlane& plane = picture.planes[i];
    FillPlaneRing(plane.target, plane.targetStride, plane.width, plane.height);
  }
  for (int i = 0; i < picture.planeCount; ++i) {
    DeringPlane(dsp, picture.planes[i], desc[i].activity, i == 0, level, quantiser);
  }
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
