#pragma once
// The small rules of video delivery, apart from the instance so that they can be checked alone.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace FlvClipReader {

// The first entry to decode for `target`: its key frame, or the entry after the one the decoder
// holds when that lies between the key frame and the target. The frame already held decodes again
// from its key frame.
std::uint32_t FirstFrameToDecode(std::uint32_t keyIndex, std::optional<std::uint32_t> lastDecoded,
                                 std::uint32_t target);

// Host ticks to milliseconds, truncating toward zero (saturating where 64 bits cannot hold it).
std::int64_t TicksToMs(std::int64_t ticks, std::int64_t ticksPerSecond);

// What this instance measured of its own work, in seconds, as moving averages that follow the
// machine's load (0: not measured yet): a frame decoded and converted for delivery, a frame decoded
// and passed over on the way to a later one, a checkpoint put back and one taken.
struct DecodeCosts {
  double deliveredFrame = 0;
  double passedFrame = 0;
  double restore = 0;
  double snapshot = 0;
};

// Folds one measurement into a moving average over about the last eight (the first one starts it).
double MovingAverage(double mean, double seconds);

// Before anything is measured, the pixels decoded between two checkpoints: about six 640x480
// pictures, some 5 to 8 ms of decoding on a current machine.
inline constexpr std::uint64_t kPixelsBetweenCheckpoints = 6 * 640 * 480;
// Once measured, the time a request may take from a checkpoint on: putting it back, decoding the
// frames up to the target and converting the target. Well inside the 10 ms a scrubbing host can
// wait for a frame, with room for a machine under load (the measurements then grow and the
// checkpoints come closer).
inline constexpr double kSecondsFromCheckpoint = 0.004;
// Share of sequential playback that taking the checkpoints on the way may cost (a snapshot in memory
// that was never used before costs several times its copy).
inline constexpr double kPlaybackShareOfCheckpoints = 0.08;
// Frames from one checkpoint to the next: never closer than every other frame (a checkpoint after
// every frame would double the copying of playback), never further apart than 64.
inline constexpr std::uint64_t kFewestFramesBetweenCheckpoints = 2;
inline constexpr std::uint64_t kMostFramesBetweenCheckpoints = 64;
// Share of the memory budget that the checkpoints of one key-frame group may take at most.
inline constexpr std::size_t kGroupShareOfBudget = 4;

// Frames from one checkpoint to the next inside a key-frame group (a checkpoint follows the decode
// of every interval-th frame after the key frame), or 0 for none: for pictures of width x height,
// in a group of `groupLength` frames as far as the index knows it, with checkpoints of about
// `checkpointBytes` (0 when not known yet), a memory budget of `budget` and the costs measured so
// far. Measured, the interval is as long as a request from a checkpoint stays inside
// kSecondsFromCheckpoint, but no shorter than playback's share allows for the snapshots; before
// that it shrinks with the picture. A group no longer than the interval needs none, and a long
// group with large snapshots gets fewer so that one group cannot take the budget for itself.
std::uint32_t CheckpointInterval(std::uint32_t width, std::uint32_t height, std::uint32_t groupLength,
                                 std::size_t checkpointBytes, std::size_t budget, const DecodeCosts& costs = {});

// How many delivered pictures of `pictureBytes` one instance keeps: up to 8, in at most 32 MiB,
// and always at least 2 (the picture shown and the one before).
std::size_t PicturesKept(std::size_t pictureBytes);

}  // namespace FlvClipReader
