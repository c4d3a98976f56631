/*
 * Turns linear PCM payloads into interleaved floats, with FramesIn sizing the output that Decode
 * then fills; the class itself keeps nothing between tags.
 */
#include "audio/pcm/pcm_decoder.h"

#include <new>

#include "audio/common/tag_format_decoder.h"

namespace audio {

namespace {

class PcmDecoder final : public TagFormatDecoder {
 public:
  std::uint32_t SamplesPerFrame() const override { return 1; }

 protected:
  void Decode(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header,
              std::vector<float>* out) override {
    const std::uint64_t samples = FramesIn(payload, size, header) * header.channels;
    out->resize(samples);
    float* o = out->data();
    if (header.sampleBits == 8) {
      for (std::uint64_t i = 0; i < samples; ++i) o[i] = (static_cast<int>(payload[i]) - 128) * (1.0f / 128);
    } else {
      for (std::uint64_t i = 0; i < samples; ++i) {
        // The cast restores the sign: bytes 00 80 join to 0x8000, which becomes -32768 and gives
        // -1.0.
        const auto value = static_cast<std::int16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
        o[i] = value * (1.0f / 32768);
      }
    }
  }

  // The division rounds down: 16-bit stereo takes 4 bytes a frame, so 1023 bytes give 255 frames
  // and the last 3 are dropped, which keeps Decode's reads inside the payload.
  std::uint64_t FramesIn(const std::uint8_t*, std::uint32_t size, const TagHeader& header) const override {
    return size / (header.sampleBits / 8 * header.channels);
  }
};

}  // namespace

std::unique_ptr<codec::AudioDecoder> CreatePcmDecoder() {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) PcmDecoder);
}

}  // namespace audio
