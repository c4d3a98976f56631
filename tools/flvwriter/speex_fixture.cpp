/*
 * Runs libspeex's wideband codec in both directions and wraps its packets in audio tags. Encoder
 * and decoder each carry state from frame to frame, so packets must be decoded in the order they
 * were made. The same framesPerPacket has to go to all three functions, as it also fixes the tag
 * timestamps.
 */
#include "flvwriter/speex_fixture.h"

#include <speex/speex.h>

#include <algorithm>

namespace flvwriter {

// Tag header bits of Speex tags: 5.5 kHz rate code, 16-bit, mono (what Flash writes; the rate is 16 kHz).
constexpr uint8_t kSpeexHeaderBits = 0x02;

std::vector<Bytes> EncodeSpeex(std::span<const float> mono, uint32_t framesPerPacket, int quality) {
  std::vector<Bytes> packets;
  void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  if (encoder == nullptr) return packets;
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  float frame[kSpeexFrameSamples];
  const size_t frames = (mono.size() + kSpeexFrameSamples - 1) / kSpeexFrameSamples;
  char buffer[4096];
  // f advances only in the inner loop, so framesPerPacket must be at least 1. Five frames at two
  // per packet give packets of 2, 2 and 1 frames.
  for (size_t f = 0; f < frames;) {
    speex_bits_reset(&bits);
    for (uint32_t k = 0; k < framesPerPacket && f < frames; ++k, ++f) {
      for (uint32_t i = 0; i < kSpeexFrameSamples; ++i) {
        const size_t at = f * kSpeexFrameSamples + i;
        // libspeex takes float samples on the 16-bit scale, hence the factor 32768.
        frame[i] = at < mono.size() ? mono[at] * 32768.0f : 0.0f;
      }
      speex_encode(encoder, frame, &bits);
    }
    speex_bits_insert_terminator(&bits);
    const int length = speex_bits_write(&bits, buffer, sizeof buffer);
    packets.emplace_back(buffer, buffer + length);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}

std::vector<float> DirectSpeexDecode(const std::vector<Bytes>& packets, uint32_t framesPerPacket) {
  std::vector<float> out;
  void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  if (decoder == nullptr) return out;
  SpeexBits bits;
  speex_bits_init(&bits);
  float frame[kSpeexFrameSamples];
  for (const Bytes& packet : packets) {
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
    for (uint32_t k = 0; k < framesPerPacket; ++k) {
      // A nonzero result means the packet has ended or is corrupt; decoding goes on with the next
      // packet.
      if (speex_decode(decoder, &bits, frame) != 0) break;
      for (float s : frame) out.push_back(std::clamp(s / 32768.0f, -1.0f, 1.0f));
    }
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  return out;
}

void AddSpeexTags(FlvWriter& writer, const std::vector<Bytes>& packets, uint32_t framesPerPacket, uint32_t startMs) {
  for (size_t k = 0; k < packets.size(); ++k) {
    // A frame is 320 / 16000 s = 20 ms, so packet 3 at two frames each starts 120 ms after
    // startMs.
    writer.Audio(startMs + static_cast<uint32_t>(k * framesPerPacket * 20),
                 AudioData(kSpeex, packets[k], kSpeexHeaderBits));
  }
}

}  // namespace flvwriter
