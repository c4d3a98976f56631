#pragma once
// MP3 (sound formats 2 and 14, the latter the 8 kHz variant) behind the audio-decoder interface: tag
// payloads are one byte stream whose frames may span tags; whole frames are decoded as soon as
// their bytes are all there.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

std::unique_ptr<codec::AudioDecoder> CreateMp3StreamDecoder();

}  // namespace audio
