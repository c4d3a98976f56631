#pragma once
// One channel's ADPCM state and the step every code takes it through (shared by the decoder and
// the fixture encoder, which must predict exactly as the decoder does).
#include <algorithm>
#include <cstdint>

#include "audio/adpcm/adpcm_tables.h"

namespace audio {

struct AdpcmChannel {
  int sample = 0;     // the last sample, -32768..32767
  int stepIndex = 0;  // 0..88

  // Applies one code of `codeBits` bits (sign bit on top) and answers the new sample.
  int Apply(unsigned code, int codeBits) {
    const unsigned signBit = 1u << (codeBits - 1);
    int step = kAdpcmStepSizes[stepIndex];
    int delta = step >> (codeBits - 1);
    for (unsigned bit = signBit >> 1; bit != 0; bit >>= 1) {
      if ((code & bit) != 0) delta += step;
      step >>= 1;
    }
    sample = std::clamp((code & signBit) != 0 ? sample - delta : sample + delta, -32768, 32767);
    stepIndex = std::clamp(stepIndex + kAdpcmIndexTables[codeBits - 2][code & (signBit - 1)], 0, kAdpcmMaxStepIndex);
    return sample;
  }
};

}  // namespace audio
