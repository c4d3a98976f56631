#pragma once
// A copy of one decoder instance's decoding state: everything the next DecodePayload reads (the
// previous, current and golden frames, the probability models and trees, the
// header fields that inter frames keep, the dequantisation record and the macroblock maps). Putting
// it back, into the instance that made it or into another one created with the same settings, makes
// the following payloads decode to the same pictures, bit for bit, as on the instance that made it. A
// snapshot holds no pointer into the instance that made it. The timing statistics with the
// post-processing level last chosen, the settings and the output stage stay as they are: they describe
// the machine and the caller, not the stream.
//
// Post-processing after a restore: at a fixed level a picture reads only its own decoded frame and the
// quantiser average the snapshot carries, so it equals the one decoding on delivers. A level chosen
// from the timing goes on from this instance's statistics (as after any pause in playback): pictures
// then follow the machine's speed, with or without a restore.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vp6/decoder.h"

namespace vp6 {

class StateSnapshot;
class FrameCopy;  // the picture area of one frame

struct StateSnapshotDeleter {
  void operator()(StateSnapshot* snapshot) const;
};
using StateSnapshotPtr = std::unique_ptr<StateSnapshot, StateSnapshotDeleter>;

// The decoder's state now; null when memory is exhausted. `lastGolden` (may be null) remembers the
// golden frame's copy between snapshots of one decoder, so that an unchanged golden frame is shared
// rather than copied again. Without `withCurrent` the current frame is left out: only a frame whose
// decode stops part way reads it, so such a snapshot is exact for a next payload that decodes whole
// (LastFrameCutShort false after it).
StateSnapshotPtr TakeSnapshot(const Vp6Decoder* decoder, std::weak_ptr<const FrameCopy>* lastGolden, bool withCurrent);
// Whether the last payload's decode stopped part way (a vector past the limits), leaving part of an
// older picture in the frame.
bool LastFrameCutShort(const Vp6Decoder* decoder);
// Puts the state into the decoder (the one that made it, or another with the same settings). False (the
// decoder unchanged, or re-dimensioned with no accepted payload when the frames could not be allocated)
// when memory is exhausted.
bool RestoreSnapshot(Vp6Decoder* decoder, const StateSnapshot& snapshot);
// Memory the snapshot holds apart from its golden frame's copy, which later snapshots of the decoder
// share while the golden frame stays as it is.
std::size_t SnapshotBytes(const StateSnapshot& snapshot);
// The golden frame's copy: its identity (the same in every snapshot sharing it) and its memory.
const void* GoldenCopy(const StateSnapshot& snapshot);
std::size_t GoldenBytes(const StateSnapshot& snapshot);

}  // namespace vp6
