/*
 * Maps an FLV sound format number to a decoder, to whether one exists, and to a display name. The
 * three functions share no state, but the two switches list the same formats and have to be
 * changed together.
 */
#include "audio/audio_registry.h"

#include "audio/adpcm/adpcm_decoder.h"
#include "audio/g711/g711_decoder.h"
#include "audio/mp3/mp3_stream_decoder.h"
#include "audio/pcm/pcm_decoder.h"
#include "audio/speex/speex_decoder.h"
#if FLVIMPORT_HAVE_AAC
#include "audio/aac/aac_decoder.h"
#endif

namespace codec {

// Any byte may be passed: a value without a case reaches default and gives null. The caller must
// check for null in either case, since the ADPCM, G.711 and AAC factories also return it when
// allocation fails.
std::unique_ptr<AudioDecoder> CreateAudioDecoder(std::uint8_t soundFormat) {
  switch (static_cast<SoundFormat>(soundFormat)) {
    case SoundFormat::LinearPcm:
    case SoundFormat::LinearPcmLittleEndian: return audio::CreatePcmDecoder();
    case SoundFormat::Adpcm: return audio::CreateAdpcmDecoder();
    case SoundFormat::Mp3:
    case SoundFormat::Mp3At8k: return audio::CreateMp3StreamDecoder();
    case SoundFormat::G711ALaw: return audio::CreateG711Decoder(audio::G711Law::ALaw);
    case SoundFormat::G711MuLaw: return audio::CreateG711Decoder(audio::G711Law::MuLaw);
    case SoundFormat::Speex: return audio::CreateSpeexDecoder();
#if FLVIMPORT_HAVE_AAC
    // Without FLVIMPORT_HAVE_AAC this case is compiled out and AAC falls to default.
    case SoundFormat::Aac: return audio::CreateAacDecoder();
#endif
    default: return nullptr;
  }
}

bool IsAudioFormatDecodable(std::uint8_t soundFormat) {
  switch (static_cast<SoundFormat>(soundFormat)) {
    case SoundFormat::LinearPcm:
    case SoundFormat::LinearPcmLittleEndian:
    case SoundFormat::Adpcm:
    case SoundFormat::Mp3:
    case SoundFormat::Mp3At8k:
    case SoundFormat::G711ALaw:
    case SoundFormat::G711MuLaw:
    case SoundFormat::Speex: return true;
    // The macro is used as a value here, so it must be defined as a number even in builds without
    // AAC.
    case SoundFormat::Aac: return FLVIMPORT_HAVE_AAC != 0;
    default: return false;
  }
}

// A name does not imply a decoder: AAC keeps its name in a build that cannot decode it. The
// strings are literals, so callers need not free them.
const char* AudioCodecName(std::uint8_t soundFormat) {
  // Indexed by the raw format number, so the order of the entries matters.
  static constexpr const char* kNames[16] = {
      "linear PCM (encoder byte order)",
      "ADPCM",
      "MP3",
      "linear PCM (little-endian)",
      "Nellymoser 16 kHz mono",
      "Nellymoser 8 kHz mono",
      "Nellymoser",
      "G.711 A-law",
      "G.711 mu-law",
      "reserved (9)",
      "AAC",
      "Speex",
      "reserved (12)",
      "reserved (13)",
      "MP3 8 kHz",
      "device-specific",
  };
  return soundFormat < 16 ? kNames[soundFormat] : "unknown";
}

}  // namespace codec
