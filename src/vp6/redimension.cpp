// Re-dimensioning: the geometry of a coded size and every buffer that depends on it.
#include <cstring>
#include <new>

#include "common/aligned_memory.h"
#include "vp6/block/dequant.h"
#include "vp6/frames.h"
#include "vp6/header.h"

namespace vp6 {

namespace {

// Neighbours searched for candidate vectors, nearest first: (row offset, column offset).
constexpr std::int32_t kNeighbourRows[12] = {-1, 0, -1, -1, -2, 0, -1, -2, -2, -1, -2, -2};
// Pairs with kNeighbourRows by index: entry 3 is one row up and one column to the right.
// Redimension turns the pairs into offsets within the bordered maps.
constexpr std::int32_t kNeighbourColumns[12] = {0, -1, -1, 1, 0, -2, -2, -1, 1, 2, -2, 2};

// Holds the allocations for one size until the decoder state takes them over. There is no
// destructor, so the holder must hand the pointers on or call DestroyBuffers. The null defaults
// let a partly filled set be told from a full one.
struct SizedBuffers {
  DcContextEntry* aboveLuma = nullptr;
  DcContextEntry* aboveU = nullptr;
  DcContextEntry* aboveV = nullptr;
  std::uint8_t* modeMap = nullptr;
  MotionVector* vectorMap = nullptr;
  YuvFrame* current = nullptr;
  YuvFrame* golden = nullptr;
  YuvFrame* previous = nullptr;
  PostProcWork* postProc = nullptr;
};

// With a state given, the two frames are set aside in it instead of destroyed, because the caller
// may still be using one as output. The work record goes last, since it holds the other pointers.
void DestroyPostProc(PostProcWork* work, Vp6DecoderState* setAsideIn) {
  if (!work) return;
  common::FreeAligned(work->activity);
  common::FreeAligned(work->boundTable);
  common::FreeAligned(work->scratch);
  for (YuvFrame* frame : work->frames) {
    if (setAsideIn)
      SetAsideFrame(*setAsideIn, frame);
    else
      DestroyFrame(frame);
  }
  common::FreeAligned(work);
}

// Leaves the set all null, so a second call cannot free the same memory again.
void DestroyBuffers(SizedBuffers& b) {
  common::FreeAligned(b.aboveLuma);
  common::FreeAligned(b.aboveU);
  common::FreeAligned(b.aboveV);
  common::FreeAligned(b.modeMap);
  common::FreeAligned(b.vectorMap);
  DestroyFrame(b.current);
  DestroyFrame(b.golden);
  DestroyFrame(b.previous);
  DestroyPostProc(b.postProc, nullptr);
  b = SizedBuffers{};
}

// Returns false as soon as one group of allocations has failed and frees nothing itself; the
// caller must then pass the partly filled set to DestroyBuffers.
bool AllocateBuffers(SizedBuffers& b, std::int32_t width, std::int32_t height, std::int32_t blocksAcross,
                     std::int32_t borderedCount, std::int32_t totalBlocks, bool lumaOnly) {
  const std::size_t lumaEntries = static_cast<std::size_t>(blocksAcross + 8);
  const std::size_t chromaEntries = static_cast<std::size_t>(blocksAcross / 2 + 8);
  b.aboveLuma = static_cast<DcContextEntry*>(common::AllocateAligned(lumaEntries * sizeof(DcContextEntry)));
  b.aboveU = static_cast<DcContextEntry*>(common::AllocateAligned(chromaEntries * sizeof(DcContextEntry)));
  b.aboveV = static_cast<DcContextEntry*>(common::AllocateAligned(chromaEntries * sizeof(DcContextEntry)));
  b.modeMap = static_cast<std::uint8_t*>(common::AllocateAligned(static_cast<std::size_t>(borderedCount)));
  // Two vectors per map cell; code that copies or clears this map must use the same factor.
  b.vectorMap = static_cast<MotionVector*>(
      common::AllocateAlignedZeroed(static_cast<std::size_t>(borderedCount) * 2 * sizeof(MotionVector)));
  if (!b.aboveLuma || !b.aboveU || !b.aboveV || !b.modeMap || !b.vectorMap) return false;
  b.current = CreateFrame(width, height, lumaOnly);
  b.golden = CreateFrame(width, height, lumaOnly);
  b.previous = CreateFrame(width, height, lumaOnly);
  if (!b.current || !b.golden || !b.previous) return false;
  // Zeroed so that the pointers inside are null if a later allocation fails and DestroyPostProc
  // runs on the record.
  b.postProc = static_cast<PostProcWork*>(common::AllocateAlignedZeroed(sizeof(PostProcWork)));
  if (!b.postProc) return false;
  PostProcWork& work = *b.postProc;
  work.totalBlocks = totalBlocks;
  work.activity = static_cast<std::int32_t*>(common::AllocateAlignedZeroed(static_cast<std::size_t>(totalBlocks) * 4));
  // 2048 bytes are 512 entries of four bytes, exactly what BuildBoundTableRef writes.
  work.boundTable = static_cast<std::int32_t*>(common::AllocateAlignedZeroed(2048));
  work.scratch = static_cast<std::uint8_t*>(common::AllocateAlignedZeroed(2048));
  work.frames[0] = CreateFrame(width, height, lumaOnly);
  work.frames[1] = CreateFrame(width, height, lumaOnly);
  return work.activity && work.boundTable && work.scratch && work.frames[0] && work.frames[1];
}

// Blocks 0 to 3 are luma, 4 is U and 5 is V. The strides, the above arrays and state.dequant must
// be set before this runs, because their values or addresses are copied into the contexts.
void SetUpBlockContexts(Vp6DecoderState& state) {
  for (int k = 0; k < 6; ++k) {
    BlockContext& block = state.blocks[k];
    const bool luma = k < 4;
    block.dequantFactors = luma ? &state.dequant->lumaFactors : &state.dequant->chromaFactors;
    // Each block gets its own slice of the buffer: coefficients and residual take 128 bytes each,
    // that is 64 values of 16 bits, followed by the prediction at 256 and its scratch area at 384.
    std::uint8_t* base = state.coefficientBuffer + kBlockBufferBytes * k;
    block.coefficients = reinterpret_cast<std::int16_t*>(base);
    block.residual = reinterpret_cast<std::int16_t*>(base + 128);
    block.prediction = base + 256;
    block.predictionScratch = base + 384;
    // Shift and mask must match: a vector component of 13 splits into 3 and fraction 1 for luma,
    // and into 1 and fraction 5 for chroma.
    block.vectorShift = luma ? 2 : 3;
    block.fractionMask = luma ? 3 : 7;
    block.vectorRowStride = luma ? state.lumaStride : state.chromaStride;
    block.planeStride = block.vectorRowStride;
    // Blocks 0 and 1 share left record 0, blocks 2 and 3 share record 1, U uses 2 and V uses 3.
    block.left = &state.leftDc[k < 2 ? 0 : k < 4 ? 1 : k - 2];
    block.previousDc = state.previousDc[luma ? 0 : k - 3];
    block.above = luma ? state.aboveLuma : k == 4 ? state.aboveU : state.aboveV;
    block.transformSelector = 0;
    block.vectorX = block.vectorY = 0;
  }
  std::memset(state.coefficientBuffer, 0, sizeof state.coefficientBuffer);
}

}  // namespace

// Destroys the frames at once, including those still awaiting release, so pictures handed out
// earlier become invalid. Clearing the pointers keeps a later release or Redimension from freeing
// them again.
void ReleaseSizedBuffers(Vp6DecoderState& state) {
  SizedBuffers b;
  b.aboveLuma = state.aboveLuma;
  b.aboveU = state.aboveU;
  b.aboveV = state.aboveV;
  b.modeMap = state.modeMap;
  b.vectorMap = state.vectorMap;
  b.current = state.currentFrame;
  b.golden = state.goldenFrame;
  b.previous = state.previousFrame;
  b.postProc = state.postProc;
  DestroyBuffers(b);
  state.aboveLuma = state.aboveU = state.aboveV = nullptr;
  state.modeMap = nullptr;
  state.vectorMap = nullptr;
  state.currentFrame = state.goldenFrame = state.previousFrame = state.outputFrame = nullptr;
  state.currentBuffer = state.goldenBuffer = state.previousBuffer = nullptr;
  state.postProc = nullptr;
  ReleaseFramesAwaitingRelease(state);
}

// Expects the new size in state.width and state.height. The whole new set is allocated before the
// old one is touched, so a failure leaves the old buffers in use, at the cost of holding both sets
// for a moment.
bool Redimension(Vp6DecoderState& state) {
  const std::int32_t width = state.width;
  const std::int32_t height = state.height;
  const std::int32_t blocksAcross = width / 8;
  const std::int32_t blocksDown = height / 8;
  const std::int32_t lumaBlocks = blocksAcross * blocksDown;
  const std::int32_t borderedColumns = width / 16 + 6;
  const std::int32_t borderedRows = height / 16 + 6;

  SizedBuffers fresh;
  if (!AllocateBuffers(fresh, width, height, blocksAcross, borderedColumns * borderedRows, lumaBlocks * 3 / 2,
                       state.lumaOnly != 0)) {
    DestroyBuffers(fresh);
    // The block counts still describe the old size here, so they give it back: 80 blocks across
    // restore a width of 640.
    state.width = state.blocksAcross * 8;
    state.height = state.blocksDown * 8;
    return false;
  }

  state.postProcLevel = 0;
  state.blockWidth = 8;
  state.blockHeight = 8;
  state.blocksAcross = blocksAcross;
  state.blocksDown = blocksDown;
  state.lumaBlocks = lumaBlocks;
  state.totalBlocks = lumaBlocks * 3 / 2;
  state.macroblockCount = lumaBlocks / 4;
  state.borderedColumns = borderedColumns;
  state.borderedRows = borderedRows;
  state.borderedCount = borderedColumns * borderedRows;
  state.lumaStride = width + 96;
  // Rounded up to a multiple of 16: width 640 gives 736 / 2 = 368 unchanged, width 656 gives 376
  // and so 384.
  state.chromaStride = ((width + 96) / 2 + 15) & ~15;
  state.lumaRegion = (width + 96) * (height + 96);
  state.vRegionOffset = state.lumaRegion + ((height + 96) / 2) * state.chromaStride;
  // Depends on the map's row length, so it must be redone for each width. At width 640 a row has
  // 46 cells and entry 3 becomes -46 + 1 = -45.
  for (int i = 0; i < 12; ++i) state.neighbourOffsets[i] = kNeighbourRows[i] * borderedColumns + kNeighbourColumns[i];

  common::FreeAligned(state.aboveLuma);
  common::FreeAligned(state.aboveU);
  common::FreeAligned(state.aboveV);
  common::FreeAligned(state.modeMap);
  common::FreeAligned(state.vectorMap);
  state.aboveLuma = fresh.aboveLuma;
  state.aboveU = fresh.aboveU;
  state.aboveV = fresh.aboveV;
  state.modeMap = fresh.modeMap;
  state.vectorMap = fresh.vectorMap;
  // The map was allocated without zeroing, so this also gives the border cells a defined mode.
  std::memset(state.modeMap, Intra, static_cast<std::size_t>(state.borderedCount));

  // The frames handed out by the last GetFrame stay valid until the next one.
  SetAsideFrame(state, state.currentFrame);
  SetAsideFrame(state, state.goldenFrame);
  SetAsideFrame(state, state.previousFrame);
  state.currentFrame = fresh.current;
  state.goldenFrame = fresh.golden;
  state.previousFrame = fresh.previous;
  // These repeat the frames' own buffer pointers and must change together with them.
  state.currentBuffer = fresh.current->buffer;
  state.goldenBuffer = fresh.golden->buffer;
  state.previousBuffer = fresh.previous->buffer;
  // The old output frame may be among those set aside, so output moves to a frame of the new set.
  state.outputFrame = state.previousFrame;

  DestroyPostProc(state.postProc, &state);
  state.postProc = fresh.postProc;

  // Has to come last: until now the contexts still hold the old strides and point to the freed
  // above arrays.
  SetUpBlockContexts(state);
  return true;
}

}  // namespace vp6
