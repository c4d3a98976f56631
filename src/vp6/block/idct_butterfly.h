// The one-dimensional eight-point butterfly of the inverse DCT, shared by
// the reference variants. Arith supplies the number type and its add, sub
// and Mul; the saturating 16-bit form and the 32-bit form of the partial
// variants differ only there.
#pragma once

#include <cstdint>

#include "vp6/block/inverse_transform.h"

namespace vp6::idct {

template <typename Arith>
inline void Butterfly(typename Arith::Value x[8], typename Arith::Value y[8]) {
  using A = Arith;
  const auto a = A::Add(A::Mul(x[1], kIdctC1), A::Mul(x[7], kIdctC7));
  const auto b = A::Sub(A::Mul(x[1], kIdctC7), A::Mul(x[7], kIdctC1));
  const auto c = A::Add(A::Mul(x[3], kIdctC3), A::Mul(x[5], kIdctC5));
  const auto d = A::Sub(A::Mul(x[5], kIdctC3), A::Mul(x[3], kIdctC5));
  const auto ad = A::Mul(A::Sub(a, c), kIdctC4);
  const auto bd = A::Mul(A::Sub(b, d), kIdctC4);
  const auto cd = A::Add(a, c);
  const auto dd = A::Add(b, d);
  const auto e = A::Mul(A::Add(x[0], x[4]), kIdctC4);
  const auto f = A::Mul(A::Sub(x[0], x[4]), kIdctC4);
  const auto g = A::Add(A::Mul(x[2], kIdctC2), A::Mul(x[6], kIdctC6));
  const auto h = A::Sub(A::Mul(x[2], kIdctC6), A::Mul(x[6], kIdctC2));
  const auto ed = A::Sub(e, g);
  const auto gd = A::Add(e, g);
  const auto add = A::Add(f, ad);
  const auto fd = A::Sub(f, ad);
  const auto hd = A::Add(bd, h);
  const auto bdd = A::Sub(bd, h);
  y[0] = A::Add(gd, cd);
  y[7] = A::Sub(gd, cd);
  y[1] = A::Add(add, hd);
  y[2] = A::Sub(add, hd);
  y[3] = A::Add(ed, dd);
  y[4] = A::Sub(ed, dd);
  y[5] = A::Add(fd, bdd);
  y[6] = A::Sub(fd, bdd);
}

// Signed 16-bit values, additions and subtractions saturate, Mul is exact
// ((x * C) >> 16 of a 16-bit x always fits 16 bits).
struct Saturating16 {
  using Value = int32_t;  // always holds a value in [-2^15, 2^15)
  static Value Sat(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
  static Value Add(Value p, Value q) { return Sat(p + q); }
  static Value Sub(Value p, Value q) { return Sat(p - q); }
  static Value Mul(Value x, int32_t c) { return (x * c) >> 16; }  // |x * c| < 2^31
};

// 32-bit values and products of the partial variants: products wrap at 32
// bits as the arithmetic they model does (only far outside the 16-bit range).
struct Wrapping32 {
  using Value = int32_t;
  static Value Add(Value p, Value q) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(q));
  }
  static Value Sub(Value p, Value q) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) - static_cast<uint32_t>(q));
  }
  static Value Mul(Value x, int32_t c) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(c)) >> 16;
  }
};

}  // namespace vp6::idct
