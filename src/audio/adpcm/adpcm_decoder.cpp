/*
 * Decodes the FLV/SWF ADPCM bit stream to floats. TagFormatDecoder handles the tag header, the
 * queue and rate changes, and calls Decode and FramesIn here. Decode sizes its output with
 * AdpcmFramesIn before reading any bits, so that function and the decoding loops must agree on
 * where a payload ends.
 */
#include "audio/adpcm/adpcm_decoder.h"

#include <new>

#include "audio/adpcm/adpcm_channel.h"
#include "audio/common/tag_format_decoder.h"
#include "common/bit_reader.h"

namespace audio {

namespace {

constexpr std::uint32_t kCodeSizeBits = 2;
constexpr std::uint32_t kBlockHeaderBits = 16 + 6;  // per channel

class AdpcmDecoder final : public TagFormatDecoder {
 public:
  std::uint32_t SamplesPerFrame() const override { return kAdpcmBlockSamples; }

 protected:
  void Decode(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header,
              std::vector<float>* out) override {
    const std::uint32_t channels = header.channels;
    // This count is the only bound on the writes through `o` below; the loop conditions have to
    // stop at the same frame.
    out->resize(AdpcmFramesIn(payload, size, channels) * channels);
    if (out->empty()) return;
    common::BitReader bits;
    common::InitBitReader(bits, payload, size);
    // The 2-bit field holds 0 to 3, meaning 2 to 5 bits per code.
    const int codeBits = static_cast<int>(common::ReadBits(bits, kCodeSizeBits)) + 2;
    const std::uint64_t frameBits = std::uint64_t{channels} * static_cast<unsigned>(codeBits);
    AdpcmChannel state[2];
    float* o = out->data();
    // Blocks follow each other without byte alignment. Fewer bits than one set of block headers
    // are trailing padding.
    while (common::BitsLeft(bits) >= kBlockHeaderBits * channels) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        // The cast restores the sign: 0xFFFF becomes -1.
        state[c].sample = static_cast<std::int16_t>(common::ReadBits(bits, 16));
        // Six bits reach at most 63, inside the 0..88 table.
        state[c].stepIndex = static_cast<int>(common::ReadBits(bits, 6));
        *o++ = state[c].sample * (1.0f / 32768);
      }
      // Starts at 1 because the header sample is the block's first. A short last block ends when a
      // code for every channel no longer fits; what remains is then less than a block header, so
      // the outer loop ends too.
      for (std::uint32_t k = 1; k < kAdpcmBlockSamples && common::BitsLeft(bits) >= frameBits; ++k) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          *o++ = state[c].Apply(common::ReadBits(bits, codeBits), codeBits) * (1.0f / 32768);
        }
      }
    }
  }

  std::uint64_t FramesIn(const std::uint8_t* payload, std::uint32_t size, const TagHeader& header) const override {
    return AdpcmFramesIn(payload, size, header.channels);
  }
};

}  // namespace

// Counts frames from the size alone. For example, 13 mono bytes with 4-bit codes hold 13 * 8 - 2 =
// 102 bits; 22 are the block header and the other 80 give 20 codes, so 21 frames with the header's
// sample.
std::uint64_t AdpcmFramesIn(const std::uint8_t* payload, std::uint32_t size, std::uint32_t channels) {
  if (size == 0) return 0;
  const std::uint64_t codeBits = (payload[0] >> 6) + 2;
  const std::uint64_t headerBits = std::uint64_t{kBlockHeaderBits} * channels;
  const std::uint64_t frameBits = codeBits * channels;
  const std::uint64_t blockBits = headerBits + (kAdpcmBlockSamples - 1) * frameBits;
  // Widened first, as size * 8 would overflow 32 bits from 512 MiB up.
  const std::uint64_t bits = std::uint64_t{size} * 8 - kCodeSizeBits;
  const std::uint64_t rest = bits % blockBits;
  std::uint64_t frames = bits / blockBits * kAdpcmBlockSamples;
  if (rest >= headerBits) frames += 1 + (rest - headerBits) / frameBits;
  return frames;
}

std::unique_ptr<codec::AudioDecoder> CreateAdpcmDecoder() {
  return std::unique_ptr<codec::AudioDecoder>(new (std::nothrow) AdpcmDecoder);
}

}  // namespace audio
