#include "flvwriter/pcm_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/adpcm/adpcm_tables.h"

namespace flvwriter {

int16_t ToInt16(float sample) {
  return static_cast<int16_t>(std::clamp(std::lround(sample * 32768.0f), -32768L, 32767L));
}

Bytes EncodePcm(std::span<const int16_t> interleaved, uint32_t sampleBits) {
  Bytes out;
  for (int16_t s : interleaved) {
    if (sampleBits == 8) {
      out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
      out.push_back(static_cast<uint8_t>(s & 0xFF));
      out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  }
  return out;
}

namespace {

// Segment end points of the standard's tables, on the compressor's input scale (13-bit magnitudes
// for A-law, 14-bit biased ones for µ-law).
constexpr int kALawSegmentEnds[8] = {31, 63, 127, 255, 511, 1023, 2047, 4095};
constexpr int kMuLawSegmentEnds[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

int Segment(int magnitude, const int (&ends)[8]) {
  int s = 0;
  while (s < 8 && magnitude > ends[s]) ++s;
  return s;
}

}  // namespace

uint8_t CompressALaw(int16_t sample) {
  int value = sample >> 3;  // 13 bits
  int sign = 0x80;          // positive
  if (value < 0) {
    sign = 0;
    value = -value - 1;
  }
  const int segment = Segment(value, kALawSegmentEnds);
  int code;
  if (segment >= 8) {
    code = 0x7F;
  } else {
    const int shift = segment < 2 ? 1 : segment;
    code = (segment << 4) | ((value >> shift) & 0x0F);
  }
  return static_cast<uint8_t>((code | sign) ^ 0x55);
}

uint8_t CompressMuLaw(int16_t sample) {
  constexpr int kBias = 0x84;
  int value = sample >> 2;  // 14 bits
  int sign = 0;
  if (value < 0) {
    value = -value;
    sign = 0x80;
  }
  value = std::min(value, 8159) + (kBias >> 2);
  const int biased = value << 2;
  const int segment = Segment(biased, kMuLawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ sign ^ 0xFF);
  const int code = (segment << 4) | ((biased >> (segment + 3)) & 0x0F);
  return static_cast<uint8_t>(~(sign | code));
}

int16_t ReferenceExpandALaw(uint8_t code) {
  const int a = code ^ 0x55;
  const int segment = (a >> 4) & 7;
  const int mantissa = a & 0x0F;
  // The interval's midpoint in 13-bit units, doubled to avoid halves, then on the 16-bit scale.
  int twice;
  if (segment == 0) {
    twice = 2 * mantissa * 2 + 2;
  } else {
    twice = (2 * (16 + mantissa) + 1) << segment;
  }
  const int value = twice * 4;  // 13-bit midpoint × 8
  return static_cast<int16_t>((a & 0x80) != 0 ? value : -value);
}

int16_t ReferenceExpandMuLaw(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int segment = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int value14 = ((2 * mantissa + 33) << segment) - 33;  // 14-bit magnitude
  return static_cast<int16_t>((u & 0x80) != 0 ? -value14 * 4 : value14 * 4);
}

int32_t G711HalfStep(bool aLaw, int16_t expanded) {
  const int magnitude = std::abs(static_cast<int>(expanded));
  if (aLaw) {
    const int segment = Segment(magnitude >> 3, kALawSegmentEnds);
    return 4 << std::max(segment, 1);  // segments 0 and 1 share a step of 2 in 13-bit units
  }
  const int segment = Segment((magnitude >> 2 << 2) + 0x84, kMuLawSegmentEnds);
  return 4 << std::min(segment, 7);
}

namespace {

// The format's step for one code, written out bit by bit: the step itself for the code's top
// magnitude bit, half of it for the next, and so on, plus the step's share below the last bit.
int ReferenceAdpcmStep(int& sample, int& index, unsigned code, int codeBits) {
  const int step = audio::kAdpcmStepSizes[index];
  const unsigned magnitude = code & ((1u << (codeBits - 1)) - 1);
  int difference = step >> (codeBits - 1);
  for (int bit = codeBits - 2, shift = 0; bit >= 0; --bit, ++shift) {
    if (((magnitude >> bit) & 1) != 0) difference += step >> shift;
  }
  const bool negative = ((code >> (codeBits - 1)) & 1) != 0;
  sample = std::clamp(negative ? sample - difference : sample + difference, -32768, 32767);
  index = std::clamp(index + audio::kAdpcmIndexTables[codeBits - 2][magnitude], 0, audio::kAdpcmMaxStepIndex);
  return sample;
}

class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (((value >> i) & 1) != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  Bytes Take() { return std::move(bytes_); }
  // Bits of the last byte not written yet (they stay zero).
  int PaddingBits() const { return static_cast<int>((8 - used_ % 8) % 8); }

 private:
  Bytes bytes_;
  uint64_t used_ = 0;
};

}  // namespace

AdpcmPayload EncodeAdpcm(std::span<const int16_t> interleaved, uint32_t channels, int codeBits) {
  AdpcmPayload out;
  BitWriter bits;
  bits.Put(static_cast<uint32_t>(codeBits - 2), 2);
  const size_t frames = interleaved.size() / channels;
  int sample[2] = {0, 0};
  int index[2] = {0, 0};
  for (size_t i = 0; i < frames; ++i) {
    const bool blockStart = i % audio::kAdpcmBlockSamples == 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const int target = interleaved[i * channels + c];
      if (blockStart) {
        // The block starts with the source sample itself and the step index reached so far, as far as
        // its six bits reach.
        sample[c] = target;
        index[c] = std::min(index[c], 63);
        bits.Put(static_cast<uint16_t>(target), 16);
        bits.Put(static_cast<uint32_t>(index[c]), 6);
        out.decoded.push_back(static_cast<int16_t>(target));
        continue;
      }
      unsigned best = 0;
      long bestError = -1;
      for (unsigned code = 0; code < (1u << codeBits); ++code) {
        int s = sample[c];
        int k = index[c];
        const long error = std::labs(static_cast<long>(ReferenceAdpcmStep(s, k, code, codeBits)) - target);
        if (bestError < 0 || error < bestError) {
          bestError = error;
          best = code;
        }
      }
      out.decoded.push_back(static_cast<int16_t>(ReferenceAdpcmStep(sample[c], index[c], best, codeBits)));
      bits.Put(best, codeBits);
    }
  }
  // Zero bits padding the last byte may hold whole codes: a decoder cannot tell them from samples.
  size_t framesInBlock = frames % audio::kAdpcmBlockSamples;
  for (int pad = bits.PaddingBits();
       framesInBlock != 0 && framesInBlock < audio::kAdpcmBlockSamples && pad >= codeBits * static_cast<int>(channels);
       pad -= codeBits * static_cast<int>(channels), ++framesInBlock) {
    for (uint32_t c = 0; c < channels; ++c) {
      out.decoded.push_back(static_cast<int16_t>(ReferenceAdpcmStep(sample[c], index[c], 0, codeBits)));
    }
  }
  out.payload = bits.Take();
  return out;
}

}  // namespace flvwriter
