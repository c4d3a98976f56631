/*
 * Decodes G.711 by looking each byte up in a 256-entry table, chosen once by law at construction.
 * TagFormatDecoder does the rest, calling Decode for the samples and RateOf for the fixed rate.
 */
#include "audio/g711/g711_decoder.h"

#include <new>

#include "audio/common/tag_format_decoder.h"
#include "audio/g711/g711_tables.h"

namespace audio {

namespace {

constexpr double kG711Rate = 8000.0;

class G711Decoder final : public TagFormatDecoder {
 public:
  explicit G711Decoder(G711Law law) : table_(law == G711Law::ALaw ? kALawTable.data() : kMuLawTable.data()) {}
  std::uint32_t SamplesPerFrame() const override { return 1; }

 protected:
  // Being constant, it makes every tag match the probed rate, so Send never replaces G.711 audio
  // with silence for a rate change.
  double RateOf(const TagHeader&) const override { return kG711Rate; }

  void Decode(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header,
              std::vector<float>* out) override {
    // Going through FramesIn drops an odd last byte in stereo: 161 bytes give 80 frames, or 160
    // samples.
    const std::uint64_t samples = FramesIn(payload, size, header) * header.channels;
    out->resize(samples);
    // Scales 16-bit values to -1..1: A-law code 0xD5 expands to 8, which gives 8 / 32768, about
    // 0.00024.
    for (std::uint64_t i = 0; i < samples; ++i) (*out)[i] = table_[payload[i]] * (1.0f / 32768);
  }

  std::uint64_t FramesIn(const std::uint8_t*, std::uint32_t size, const TagHeader& header) const override {
    return size / header.channels;
  }

 private:
  const std::int16_t* table_;
};

}  // namespace

std::unique_ptr<codec::AudioDecoder> CreateG711Decoder(G711Law law) {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) G711Decoder(law));
}

}  // namespace audio
