#pragma once
// The small rules of video delivery, apart from the instance so that they can be checked alone.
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

}  // namespace FlvClipReader
