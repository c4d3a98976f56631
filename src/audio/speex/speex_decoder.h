#pragma once
// Speex (sound format 11) over libspeex: wideband, 16 kHz mono, each tag one packet of one or more
// 20 ms frames (320 samples), decoded until the packet's bits run out or its terminator.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

std::unique_ptr<codec::AudioDecoder> CreateSpeexDecoder();

}  // namespace audio
