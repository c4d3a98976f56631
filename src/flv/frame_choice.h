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

// Pixels decoded between two checkpoints: about six 640x480 pictures, some 5 to 8 ms of decoding on
// a current machine, so that a request decodes at most that much after restoring a checkpoint.
inline constexpr std::uint64_t kPixelsBetweenCheckpoints = 6 * 640 * 480;
// Share of the memory budget that the checkpoints of one key-frame group may take at most.
inline constexpr std::size_t kGroupShareOfBudget = 4;

// Frames from one checkpoint to the next inside a key-frame group (a checkpoint follows the decode
// of every interval-th frame after the key frame), or 0 for none: for pictures of width x height,
// in a group of `groupLength` frames as far as the index knows it, with checkpoints of about
// `checkpointBytes` (0 when not known yet) and a memory budget of `budget`. The interval shrinks
// with the picture, a group no longer than it needs none, and a long group with large snapshots
// gets fewer so that one group cannot take the budget for itself.
std::uint32_t CheckpointInterval(std::uint32_t width, std::uint32_t height, std::uint32_t groupLength,
                                 std::size_t checkpointBytes, std::size_t budget);

// How many delivered pictures of `pictureBytes` one instance keeps: up to 8, in at most 32 MiB,
// and always at least 2 (the picture shown and the one before).
std::size_t PicturesKept(std::size_t pictureBytes);

}  // namespace FlvClipReader
