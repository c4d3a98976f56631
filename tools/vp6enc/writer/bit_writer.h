// Plain bit writer, most significant bit first: the inverse of the decoder's
// BitReader (header fields) and HuffmanBitReader (Huffman-coded partition).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp6writer {

class BitWriter {
 public:
  // Appends the low n bits of value (n 0..32), most significant first.
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(uint32_t bit) {
    current_ = static_cast<uint8_t>((current_ << 1) | (bit & 1));
    if (++filled_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      filled_ = 0;
    }
  }
  size_t bitCount() const { return bytes_.size() * 8 + static_cast<size_t>(filled_); }
  // Pads the last byte with zero bits and returns the bytes.
  std::vector<uint8_t> Finish() {
    if (filled_ > 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - filled_)));
    filled_ = 0;
    current_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

}  // namespace vp6writer
