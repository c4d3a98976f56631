// Decoder state snapshots: the state record copied whole, the buffers it points to copied beside it,
// and on the way back the instance's own pointers, timing and settings kept.
#include "vp6/snapshot.h"

#include <cstring>
#include <new>

#include "vp6/block/dequant.h"
#include "vp6/decoder_internal.h"
#include "vp6/header.h"

namespace vp6 {

namespace {

// The bytes of one frame's allocation (planes, borders and margins), with the size they were made for.
struct FrameCopy {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t[]> bytes;

  bool Take(const YuvFrame& frame) {
    width = frame.width;
    height = frame.height;
    size = frame.allocationSize;
    bytes.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!bytes) return false;
    if (size != 0) std::memcpy(bytes.get(), frame.allocation, size);
    return true;
  }
  bool Fits(const YuvFrame& frame) const {
    return frame.width == width && frame.height == height && frame.allocationSize == size;
  }
  void PutBack(YuvFrame& frame) const {
    if (size != 0) std::memcpy(frame.allocation, bytes.get(), size);
  }
};

}  // namespace

class StateSnapshot {
 public:
  const Vp6Decoder* owner = nullptr;
  Vp6DecoderState state{};
  DequantRecord dequant{};
  std::unique_ptr<std::uint8_t[]> modeMap;
  std::unique_ptr<MotionVector[]> vectorMap;
  FrameCopy previous;
  FrameCopy current;
  FrameCopy golden;
};

void StateSnapshotDeleter::operator()(StateSnapshot* snapshot) const { delete snapshot; }

StateSnapshotPtr TakeSnapshot(const Vp6Decoder* decoder) {
  const Vp6DecoderState& live = *decoder->state;
  StateSnapshotPtr snapshot(new (std::nothrow) StateSnapshot);
  if (!snapshot) return nullptr;
  snapshot->owner = decoder;
  snapshot->state = live;
  snapshot->dequant = *live.dequant;
  const auto cells = static_cast<std::size_t>(live.borderedCount);
  snapshot->modeMap.reset(new (std::nothrow) std::uint8_t[cells]);
  snapshot->vectorMap.reset(new (std::nothrow) MotionVector[cells]);
  if (!snapshot->modeMap || !snapshot->vectorMap) return nullptr;
  std::memcpy(snapshot->modeMap.get(), live.modeMap, cells);
  std::memcpy(snapshot->vectorMap.get(), live.vectorMap, cells * sizeof(MotionVector));
  if (!snapshot->previous.Take(*live.previousFrame) || !snapshot->current.Take(*live.currentFrame) ||
      !snapshot->golden.Take(*live.goldenFrame)) {
    return nullptr;
  }
  return snapshot;
}

bool RestoreSnapshot(Vp6Decoder* decoder, const StateSnapshot& snapshot) {
  if (snapshot.owner != decoder) return false;
  Vp6DecoderState& state = *decoder->state;
  const auto fits = [&] {
    return state.borderedCount == snapshot.state.borderedCount && snapshot.previous.Fits(*state.previousFrame) &&
           snapshot.current.Fits(*state.currentFrame) && snapshot.golden.Fits(*state.goldenFrame);
  };
  if (!fits() || state.lumaOnly != snapshot.state.lumaOnly) {
    // Another picture size was decoded since: make the buffers of the snapshot's size first.
    state.width = snapshot.state.width;
    state.height = snapshot.state.height;
    state.lumaOnly = snapshot.state.lumaOnly;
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
  for (int k = 0; k < 6; ++k) state.blocks[k].above = live.blocks[k].above;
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
  state.secondsPerTick = live.secondsPerTick;
  state.lastDecodeTime = live.lastDecodeTime;
  state.meanDecodeTime = live.meanDecodeTime;
  std::memcpy(state.meanPostTime, live.meanPostTime, sizeof state.meanPostTime);
  state.readCounter = live.readCounter;
  state.modeMap = live.modeMap;
  state.vectorMap = live.vectorMap;
  state.fixedPostProcLevel = live.fixedPostProcLevel;

  *state.dequant = snapshot.dequant;
  const auto cells = static_cast<std::size_t>(state.borderedCount);
  std::memcpy(state.modeMap, snapshot.modeMap.get(), cells);
  std::memcpy(state.vectorMap, snapshot.vectorMap.get(), cells * sizeof(MotionVector));
  snapshot.previous.PutBack(*state.previousFrame);
  snapshot.current.PutBack(*state.currentFrame);
  snapshot.golden.PutBack(*state.goldenFrame);
  return true;
}

std::size_t SnapshotBytes(const StateSnapshot& snapshot) {
  const auto cells = static_cast<std::size_t>(snapshot.state.borderedCount);
  return sizeof(StateSnapshot) + cells * (1 + sizeof(MotionVector)) + snapshot.previous.size + snapshot.current.size +
         snapshot.golden.size;
}

}  // namespace vp6
