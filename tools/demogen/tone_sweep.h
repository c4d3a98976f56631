#pragma once
// The demo's sound: a stereo tone sweep.
#include <cstdint>
#include <vector>

namespace demogen {

// Interleaved stereo samples: the left channel sweeps exponentially from `from` to `to` Hz over the whole
// length, the right channel the other way, both at amplitude 0.4 with short fades at the ends.
std::vector<float> StereoToneSweep(std::uint32_t frames, std::uint32_t sampleRate, double from, double to);

// The instantaneous frequency of the left channel at sample frame i (the right one's is from·to / that).
double SweepFrequency(std::uint32_t i, std::uint32_t frames, double from, double to);

}  // namespace demogen
