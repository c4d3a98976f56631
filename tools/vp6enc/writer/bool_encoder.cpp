#include "vp6enc/writer/bool_encoder.h"

namespace vp6writer {

void BoolEncoder::AddToLow(uint32_t amount) {
  low_ += amount;
  if (low_ >> lowBits_) {
    // Carry out of the pending bits into the bytes already written. The
    // low end never passes 255 * 2^shifts, so some earlier byte absorbs it.
    low_ &= (uint64_t{1} << lowBits_) - 1;
    for (size_t i = bytes_.size(); i-- > 0;) {
      if (++bytes_[i] != 0) break;
    }
  }
}

void BoolEncoder::Shift() {
  range_ <<= 1;
  low_ <<= 1;
  ++lowBits_;
  if (lowBits_ >= 24) {
    // Keep at least 8 bits pending; a carry can reach only them or
    // propagate through 0xff bytes already written.
    bytes_.push_back(static_cast<uint8_t>(low_ >> (lowBits_ - 8)));
    lowBits_ -= 8;
    low_ &= (uint64_t{1} << lowBits_) - 1;
  }
}

void BoolEncoder::EncodeBool(int bit, int prob) {
  const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(prob)) >> 8);
  if (bit) {
    AddToLow(split);
    range_ -= split;
  } else {
    range_ = split;
  }
  while (range_ < 128) Shift();
}

void BoolEncoder::EncodeBit(int bit) {
  const uint32_t half = (range_ + 1) >> 1;
  if (bit) {
    AddToLow(half);
    range_ -= half;
  } else {
    range_ = half;
  }
  Shift();
}

void BoolEncoder::EncodeLiteral(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) EncodeBit(static_cast<int>((value >> i) & 1));
}

std::vector<uint8_t> BoolEncoder::Finish() {
  // The low end itself lies inside the final interval; bits after it are 0.
  while (lowBits_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(low_ >> (lowBits_ - 8)));
    lowBits_ -= 8;
    low_ &= (uint64_t{1} << lowBits_) - 1;
  }
  if (lowBits_ > 0) bytes_.push_back(static_cast<uint8_t>(low_ << (8 - lowBits_)));
  lowBits_ = 0;
  low_ = 0;
  return std::move(bytes_);
}

}  // namespace vp6writer
