// Boolean arithmetic encoder: the exact inverse of the decoder's BoolDecoder.
//
// The coded stream is the binary expansion of the interval's low end after the
// last decision. `low` keeps the bits of that number that may still change by a
// carry; finished bytes go to `bytes`, and a carry walks back over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp6writer {

class BoolEncoder {
 public:
  // One decision with probability `prob` (0..255) of a 0, renormalised the way
  // DecodeBool is: doubling while the range is below 128.
  void EncodeBool(int bit, int prob);
  // One decision at one half, renormalised the way DecodeBit is: exactly one
  // doubling, so the range may reach 256.
  void EncodeBit(int bit);
  // n bits (1..32), most significant first, each through EncodeBit.
  void EncodeLiteral(uint32_t value, int n);
  // A 7-bit probability value as the probability updates send it.
  void EncodeProbability7(int prob7) { EncodeLiteral(static_cast<uint32_t>(prob7), 7); }

  // Writes the remaining bits and returns the partition. The encoder is spent.
  std::vector<uint8_t> Finish();

  uint32_t range() const { return range_; }

 private:
  void Shift();
  void AddToLow(uint32_t amount);

  std::vector<uint8_t> bytes_;
  uint64_t low_ = 0;      // the last `lowBits_` bits of the interval's low end
  int lowBits_ = 8;       // 8 + shifts so far - 8 * bytes written
  uint32_t range_ = 255;  // 128..256, the same value the decoder holds
};

}  // namespace vp6writer
