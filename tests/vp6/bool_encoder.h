/*
 * Codes bits as a narrowing interval: low_ is its lower end, range_ its width, and a 1 takes the
 * part above the split. Shift moves finished bits from low_ into out_. Bit doubles the range
 * exactly once, so range_ can reach 256: from 255, half is 128 and a 0 gives 256. Finish comes
 * last, because its 32 zero bits push out what low_ still holds.
 */
#pragma once
// A small boolean encoder for building test payloads: the exact inverse of
// vp6::BoolDecoder, DecodeBit's single shift included.
#include <cstdint>
#include <vector>

namespace vp6test {

class BoolEncoder {
 public:
  void Bool(int bit, std::uint32_t probability) {
    const std::uint32_t split = 1 + (((range_ - 1) * probability) >> 8);
    if (bit) {
      low_ += split;
      range_ -= split;
    } else {
      range_ = split;
    }
    int shift = 0;
    while ((range_ << shift) < 128) ++shift;
    range_ <<= shift;
    Shift(shift);
  }
  void Bit(int bit) {
    const std::uint32_t half = (range_ + 1) >> 1;
    if (bit) {
      low_ += half;
      range_ = (range_ - half) << 1;
    } else {
      range_ = half << 1;
    }
    Shift(1);
  }
  void Literal(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit(static_cast<int>((value >> i) & 1));
  }
  std::vector<std::uint8_t> Finish() {
    for (int i = 0; i < 32; ++i) Bool(0, 128);
    return out_;
  }

 private:
  void Shift(int shift) {
    count_ += shift;
    if (count_ >= 0) {
      const int offset = shift - count_;
      // A carry out of low_ must reach bytes already written: trailing 0xff bytes turn to 0 and
      // the one before them gains 1, so 12 ff becomes 13 00.
      if ((low_ << (offset - 1)) & 0x80000000u) {
        for (std::size_t x = out_.size(); x-- > 0;) {
          if (out_[x] == 0xff) {
            out_[x] = 0;
          } else {
            ++out_[x];
            break;
          }
        }
      }
      out_.push_back(static_cast<std::uint8_t>(low_ >> (24 - offset)));
      low_ <<= offset;
      shift = count_;
      low_ &= 0xffffff;
      count_ -= 8;
    }
    low_ <<= shift;
  }
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 255;
  int count_ = -24;
  std::vector<std::uint8_t> out_;
};

}  // namespace vp6test
