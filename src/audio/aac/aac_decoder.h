#pragma once
// AAC (sound format 10) over libfaad2. The first payload byte tells a sequence header (0: the
// AudioSpecificConfig) from a raw frame (1). LC, HE-AAC (SBR) and HE-AACv2 (PS), one to six channels.
//
// Library settings: float output, no down-mix (the stream's own channel count is delivered), and no
// doubling of the rate for implicitly signalled SBR, so that a plain LC stream keeps its own rate;
// explicitly signalled SBR is delivered at the doubled rate it is coded for. The library makes every
// mono stream stereo (for parametric stereo that may follow); a mono configuration without
// parametric stereo is delivered as the mono it is. Rate and channels are those of the first decoded
// frame, whatever the tag header claims.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

std::unique_ptr<codec::AudioDecoder> CreateAacDecoder();

}  // namespace audio
