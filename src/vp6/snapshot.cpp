// Decoder state snapshots: the state record copied whole (without its pointers), the pictures of the three
// frames and the macroblock maps copied beside it, and on the way back the instance's own pointers, timing and
// settings kept, so that a snapshot goes into any decoder made with the same settings (a snapshot may leave out
// the current frame, see TakeSnapshot). Only the picture areas are copied: the borders of the previous and golden
// frames are made again from them, as decoding made them, and nothing reads the current frame's borders before the next
// swap makes them again. A golden frame unchanged since the decoder's last snapshot is shared with it.
#include "vp6/snapshot.h"

#include <cstring>
#include <new>

#include "vp6/block/dequant.h"
#include "vp6/decoder_internal.h"
#include "vp6/frames.h"
#include "vp6/header.h"

namespace vp6 {

class FrameCopy {
 public:
  // A copy of the frame's picture area (luma, and chroma when the frame has it); null when memory is exhausted.
  static std::shared_ptr<const FrameCopy> Take(const YuvFrame& frame) {
    std::shared_ptr<FrameCopy> copy(new (std::nothrow) FrameCopy);
    if (!copy) return nullptr;
    copy->width_ = frame.width;
    copy->height_ = frame.height;
    copy->chroma_ = frame.uPlane != nullptr;
    copy->allocationSize_ = frame.allocationSize;
    copy->size_ = copy->PlaneBytes();
    copy->bytes_.reset(new (std::nothrow) std::uint8_t[copy->size_ == 0 ? 1 : copy->size_]);
    if (!copy->bytes_) return nullptr;
    std::uint8_t* out = copy->bytes_.get();
    copy->ForEachRow(frame, [&out](std::uint8_t* row, std::size_t n) {
      std::memcpy(out, row, n);
      out += n;
    });
    return copy;
  }

  bool Fits(const YuvFrame& frame) const {
    return frame.width == width_ && frame.height == height_ && (frame.uPlane != nullptr) == chroma_ &&
           frame.allocationSize == allocationSize_;
  }
  // Whether the frame's picture area holds these bytes.
  bool Equals(const YuvFrame& frame) const {
    if (!Fits(frame)) return false;
    const std::uint8_t* in = bytes_.get();
    bool equal = true;
    ForEachRow(frame, [&](std::uint8_t* row, std::size_t n) {
      equal = equal && std::memcmp(row, in, n) == 0;
      in += n;
    });
    return equal;
  }
  // Writes the picture area back; `extend` makes the borders again.
  void PutBack(YuvFrame& frame, bool extend) const {
    const std::uint8_t* in = bytes_.get();
    ForEachRow(frame, [&in](std::uint8_t* row, std::size_t n) {
      std::memcpy(row, in, n);
      in += n;
    });
    if (extend) ExtendBorders(frame, !chroma_);
  }
  bool Chroma() const { return chroma_; }
  std::size_t Bytes() const { return sizeof *this + size_; }

 private:
  std::size_t PlaneBytes() const {
    const auto luma = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    return luma + (chroma_ ? 2 * static_cast<std::size_t>(width_ / 2) * static_cast<std::size_t>(height_ / 2) : 0);
  }
  template <class RowFunction>
  void ForEachRow(const YuvFrame& frame, RowFunction f) const {
    for (std::int32_t y = 0; y < height_; ++y)
      f(frame.lumaPlane + y * frame.lumaStride, static_cast<std::size_t>(width_));
    if (!chroma_) return;
    for (std::uint8_t* plane : {frame.uPlane, frame.vPlane}) {
      for (std::int32_t y = 0; y < height_ / 2; ++y) {
        f(plane + y * frame.chromaStride, static_cast<std::size_t>(width_ / 2));
      }
    }
  }

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool chroma_ = false;  // the alpha decoder's first frames have chroma planes, its later ones not
  std::size_t allocationSize_ = 0;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

class StateSnapshot {
 public:
  // The state record with every pointer into the decoder that made it cleared: the snapshot refers to
  // nothing of that decoder, and a restore takes those parts from the decoder it goes into.
  Vp6DecoderState state{};
  DequantRecord dequant{};
  std::unique_ptr<std::uint8_t[]> modeMap;
  std::unique_ptr<MotionVector[]> vectorMap;
  std::shared_ptr<const FrameCopy> previous;
  std::shared_ptr<const FrameCopy> current;
  std::shared_ptr<const FrameCopy> golden;
};

void StateSnapshotDeleter::operator()(StateSnapshot* snapshot) const { delete snapshot; }

namespace {

// Clears what a state record points to in its decoder: the block working set's buffers and neighbour
// records, the readers' data, the frames and buffers, the maps, the post-processing set, the routines.
void ClearInstancePointers(Vp6DecoderState& state) {
  for (BlockContext& block : state.blocks) {
    block.dequantFactors = nullptr;
    block.coefficients = block.residual = nullptr;
    block.prediction = block.predictionScratch = nullptr;
    block.above = block.left = nullptr;
    block.previousDc = nullptr;
  }
  state.aboveLuma = state.aboveU = state.aboveV = nullptr;
  state.dequant = nullptr;
  state.bitReader = {};
  state.boolDecoder = {};
  state.coefficientDecoder = {};
  state.huffmanReader = {};
  state.previousFrame = state.currentFrame = state.goldenFrame = nullptr;
  state.previousBuffer = state.currentBuffer = state.goldenBuffer = nullptr;
  state.outputFrame = state.awaitingRelease = nullptr;
  state.postProc = nullptr;
  state.readCounter = nullptr;
  state.dsp = nullptr;
  state.modeMap = nullptr;
  state.vectorMap = nullptr;
}

}  // namespace

StateSnapshotPtr TakeSnapshot(const Vp6Decoder* decoder, std::weak_ptr<const FrameCopy>* lastGolden, bool withCurrent) {
  const Vp6DecoderState& live = *decoder->state;
  StateSnapshotPtr snapshot(new (std::nothrow) StateSnapshot);
  if (!snapshot) return nullptr;
  snapshot->state = live;
  ClearInstancePointers(snapshot->state);
  snapshot->dequant = *live.dequant;
  const auto cells = static_cast<std::size_t>(live.borderedCount);
  snapshot->modeMap.reset(new (std::nothrow) std::uint8_t[cells]);
  snapshot->vectorMap.reset(new (std::nothrow) MotionVector[2 * cells]);
  if (!snapshot->modeMap || !snapshot->vectorMap) return nullptr;
  std::memcpy(snapshot->modeMap.get(), live.modeMap, cells);
  std::memcpy(snapshot->vectorMap.get(), live.vectorMap, 2 * cells * sizeof(MotionVector));
  if (lastGolden != nullptr) {
    std::shared_ptr<const FrameCopy> shared = lastGolden->lock();
    if (shared && shared->Equals(*live.goldenFrame)) snapshot->golden = std::move(shared);
  }
  if (!snapshot->golden) snapshot->golden = FrameCopy::Take(*live.goldenFrame);
  snapshot->previous = FrameCopy::Take(*live.previousFrame);
  if (withCurrent) snapshot->current = FrameCopy::Take(*live.currentFrame);
  if (!snapshot->previous || (withCurrent && !snapshot->current) || !snapshot->golden) return nullptr;
  if (lastGolden != nullptr) *lastGolden = snapshot->golden;
  return snapshot;
}

bool RestoreSnapshot(Vp6Decoder* decoder, const StateSnapshot& snapshot) {
  Vp6DecoderState& state = *decoder->state;
  const auto fits = [&] {
    return state.borderedCount == snapshot.state.borderedCount && snapshot.previous->Fits(*state.previousFrame) &&
           (!snapshot.current || snapshot.current->Fits(*state.currentFrame)) &&
           snapshot.golden->Fits(*state.goldenFrame);
  };
  if (!fits()) {
    // Another picture size was decoded since: make buffers like the snapshot's first.
    state.width = snapshot.state.width;
    state.height = snapshot.state.height;
    state.lumaOnly = snapshot.previous->Chroma() ? 0 : 1;
    const bool made = Redimension(state);
    if (!made || !fits()) {
      state.frameAccepted = 0;
      return false;
    }
  }

  const Vp6DecoderState live = state;
  state = snapshot.state;
  // What belongs to the instance: its buffers, the readers (set up again by every payload), the
  // timing statistics and the settings.
  for (int k = 0; k < 6; ++k) {
    BlockContext& block = state.blocks[k];
    const BlockContext& own = live.blocks[k];
    block.dequantFactors = own.dequantFactors;
    block.coefficients = own.coefficients;
    block.residual = own.residual;
    block.prediction = own.prediction;
    block.predictionScratch = own.predictionScratch;
    block.above = own.above;
    block.left = own.left;
    block.previousDc = own.previousDc;
  }
  state.aboveLuma = live.aboveLuma;
  state.aboveU = live.aboveU;
  state.aboveV = live.aboveV;
  state.dequant = live.dequant;
  state.bitReader = live.bitReader;
  state.boolDecoder = live.boolDecoder;
  state.coefficientDecoder = live.coefficientDecoder;
  state.huffmanReader = live.huffmanReader;
  state.previousFrame = live.previousFrame;
  state.currentFrame = live.currentFrame;
  state.goldenFrame = live.goldenFrame;
  state.previousBuffer = live.previousBuffer;
  state.currentBuffer = live.currentBuffer;
  state.goldenBuffer = live.goldenBuffer;
  state.outputFrame = live.previousFrame;
  state.awaitingRelease = live.awaitingRelease;
  state.postProcTarget = live.postProcTarget;
  state.postProc = live.postProc;
  state.postProcLevel = live.postProcLevel;  // the level last chosen, where the timing rule goes on from
  state.secondsPerTick = live.secondsPerTick;
  state.lastDecodeTime = live.lastDecodeTime;
  state.meanDecodeTime = live.meanDecodeTime;
  std::memcpy(state.meanPostTime, live.meanPostTime, sizeof state.meanPostTime);
  state.readCounter = live.readCounter;
  state.modeMap = live.modeMap;
  state.vectorMap = live.vectorMap;
  state.fixedPostProcLevel = live.fixedPostProcLevel;
  state.dsp = live.dsp;

  *state.dequant = snapshot.dequant;
  const auto cells = static_cast<std::size_t>(state.borderedCount);
  std::memcpy(state.modeMap, snapshot.modeMap.get(), cells);
  std::memcpy(state.vectorMap, snapshot.vectorMap.get(), 2 * cells * sizeof(MotionVector));
  snapshot.previous->PutBack(*state.previousFrame, true);
  if (snapshot.current) snapshot.current->PutBack(*state.currentFrame, false);
  snapshot.golden->PutBack(*state.goldenFrame, true);
  return true;
}

std::size_t SnapshotBytes(const StateSnapshot& snapshot) {
  const auto cells = static_cast<std::size_t>(snapshot.state.borderedCount);
  return sizeof(StateSnapshot) + cells * (1 + sizeof(MotionVector)) + snapshot.previous->Bytes() +
         (snapshot.current ? snapshot.current->Bytes() : 0);
}

const void* GoldenCopy(const StateSnapshot& snapshot) { return snapshot.golden.get(); }

std::size_t GoldenBytes(const StateSnapshot& snapshot) { return snapshot.golden->Bytes(); }

bool LastFrameCutShort(const Vp6Decoder* decoder) { return decoder->state->frameCutShort != 0; }

}  // namespace vp6
