/*
 * Generates the sweep by advancing one phase per channel at each sample, with the step taken from
 * SweepFrequency.
 */
#include "tone_sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace demogen {

double SweepFrequency(std::uint32_t i, std::uint32_t frames, double from, double to) {
  // Dividing by frames - 1 makes the last sample reach `to` exactly; a single frame stays at
  // `from`.
  const double t = frames > 1 ? static_cast<double>(i) / (frames - 1) : 0.0;
  return from * std::pow(to / from, t);
}

std::vector<float> StereoToneSweep(std::uint32_t frames, std::uint32_t sampleRate, double from, double to) {
  std::vector<float> pcm(static_cast<std::size_t>(frames) * 2);
  const double fade = 0.01 * sampleRate;  // 10 ms
  double left = 0, right = 0;             // phases in cycles, accumulated so the sweep has no clicks
  for (std::uint32_t i = 0; i < frames; ++i) {
    // At 44100 Hz the fade is 441 samples, so gain starts at 0.4 / 441 and ends there too.
    const double gain = 0.4 * std::min({1.0, (i + 1) / fade, (frames - i) / fade});
    pcm[2 * std::size_t{i}] = static_cast<float>(gain * std::sin(2 * std::numbers::pi * left));
    pcm[2 * std::size_t{i} + 1] = static_cast<float>(gain * std::sin(2 * std::numbers::pi * right));
    const double f = SweepFrequency(i, frames, from, to);
    left = std::fmod(left + f / sampleRate, 1.0);
    right = std::fmod(right + from * to / f / sampleRate, 1.0);
  }
  return pcm;
}

}  // namespace demogen
