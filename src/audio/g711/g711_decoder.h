#pragma once
// G.711 (sound formats 7, A-law, and 8, µ-law): one byte per sample, 8000 Hz whatever the tag
// header's rate bits say, channels from the header.
#include <memory>

#include "codec/audio_decoder.h"

namespace audio {

enum class G711Law : std::uint8_t { ALaw, MuLaw };

std::unique_ptr<codec::AudioDecoder> CreateG711Decoder(G711Law law);

}  // namespace audio
