#pragma once
// The arithmetic of the stream information, apart from the instance so that it can be checked alone.
#include <cstddef>
#include <cstdint>

namespace FlvClipReader {

// The host's representation of a frame rate: scale / sampleSize frames per second, and the rate
// code of the Time suite (0: none, frame ticks are derived from the tick rate).
struct RateEntry {
  std::uint32_t scale;
  std::uint32_t sampleSize;
  std::int32_t hostRateCode;
};

// The table entry for a frame rate, keyed by the rate in thousandths (no rate: 30000/1001).
RateEntry LookUpFrameRate(double frameRate);

// The frame rate after the check against the timestamps of `entries` video entries spanning
// `spanMs`: the estimate replaces a rate that differs from it by more than 5 %.
double CheckedFrameRate(double frameRate, size_t entries, std::uint32_t spanMs);

// A non-negative double truncated to a count; not finite, negative or too large gives 0.
std::uint64_t CountFromDouble(double value);

}  // namespace FlvClipReader
