/*
 * Maps the numeric codec ids of FLV tags to decoder factories, to yes-or-no answers on support and
 * to display names. The functions share no state or table, so a codec added to a Create function
 * has to be added to its matching Is...Decodable function too, or the two disagree.
 */
#include "codec/registry.h"

#include "audio/adpcm/adpcm_decoder.h"
#include "audio/g711/g711_decoder.h"
#include "audio/mp3/mp3_stream_decoder.h"
#include "audio/pcm/pcm_decoder.h"
#include "audio/speex/speex_decoder.h"
#if FLVIMPORT_HAVE_AAC
#include "audio/aac/aac_decoder.h"
#endif
#include "h263/h263_video_decoder.h"
#include "h264/h264_decoder.h"
#include "vp6/vp6_video_decoder.h"

namespace codec {

std::unique_ptr<VideoDecoder> CreateVideoDecoder(std::uint8_t codecId, const VideoSettings& settings) {
  switch (static_cast<VideoCodecId>(codecId)) {
    case VideoCodecId::SorensonH263: return h263::CreateH263VideoDecoder(settings);
    case VideoCodecId::Vp6: return vp6::CreateVp6VideoDecoder(false, settings);
    case VideoCodecId::Vp6Alpha: return vp6::CreateVp6VideoDecoder(true, settings);
    case VideoCodecId::H264: return h264::CreateH264Decoder(settings);
    default: return nullptr;
  }
}

// Answers without building a decoder, so a caller can tell an id without a decoder from a failed
// allocation, which both come back from CreateVideoDecoder as null. ScreenVideo and ScreenVideo2
// have enumerators but no decoder, so they give false.
bool IsVideoCodecDecodable(std::uint8_t codecId) {
  switch (static_cast<VideoCodecId>(codecId)) {
    case VideoCodecId::SorensonH263:
    case VideoCodecId::Vp6:
    case VideoCodecId::Vp6Alpha:
    case VideoCodecId::H264: return true;
    default: return false;
  }
}

// Switches on the raw number because some named ids, such as 1 and 12, have no VideoCodecId
// enumerator. A name does not imply that the codec can be decoded.
const char* VideoCodecName(std::uint8_t codecId) {
  switch (codecId) {
    case 1: return "JPEG";
    case 2: return "H.263";
    case 3: return "Screen Video";
    case 4: return "VP6";
    case 5: return "VP6 with alpha";
    case 6: return "Screen Video 2";
    case 7: return "H.264";
    case 12: return "HEVC";
    default: return "unknown";
  }
}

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
    // When the macro is 0 this case is gone and format 10 takes the default, null.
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
    // This line is not under #if, so the macro must be defined as a number, 0 included, for it to
    // compile; at 0 the answer agrees with CreateAudioDecoder.
    case SoundFormat::Aac: return FLVIMPORT_HAVE_AAC != 0;
    default: return false;
  }
}

const char* AudioCodecName(std::uint8_t soundFormat) {
  // The position is the sound format, so the reserved entries must stay: without them format 14
  // would no longer land on "MP3 8 kHz".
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
