#pragma once
// Boolean arithmetic decoder with 8-bit probabilities. DecodeBit and
// DecodeBool(128) split the interval alike but renormalise differently:
// DecodeBit always shifts exactly once, so its range can become 256.
// No byte at or beyond `end` is ever read.
//
// Two forms of the same decoder: BoolDecoder holds the state as the stream
// format describes it (a 32-bit value merged one byte per eight shifts) and is
// what the decoder state keeps between readers; BoolWindow is the form for
// tight loops (a 64-bit window refilled several bytes at a time, renormalised
// in one shift), loaded from a BoolDecoder and stored back into it. Both give
// the same bits and, after StoreBoolWindow, the same BoolDecoder fields.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vp6 {

struct BoolDecoder {
  std::uint32_t range;       // 128..255, or 256 after DecodeBit
  std::uint32_t value;       // top byte compared with the split, low three bytes look-ahead
  std::uint32_t shiftCount;  // 1..8 shifts before the next byte is merged
  std::uint32_t position;    // offset from start of the next byte to merge
  const std::uint8_t* start;
  const std::uint8_t* end;
};

inline void InitBoolDecoder(BoolDecoder& d, const std::uint8_t* start, const std::uint8_t* end) {
  d.start = start;
  d.end = end < start ? start : end;
  d.range = 255;
  d.shiftCount = 8;
  const std::uint32_t length = static_cast<std::uint32_t>(d.end - d.start);
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) value = (value << 8) | (i < length ? start[i] : 0u);
  d.value = value;
  d.position = 4;
}

// One shift step of value; merges the next byte after every eighth shift.
inline void BoolShiftOnce(BoolDecoder& d) {
  d.value <<= 1;
  if (--d.shiftCount == 0) {
    d.shiftCount = 8;
    if (d.position < static_cast<std::uint32_t>(d.end - d.start)) {
      d.value |= d.start[d.position];
      ++d.position;
    }
  }
}

// p is the probability of a 0 in 256ths.
inline int DecodeBool(BoolDecoder& d, std::uint32_t p) {
  const std::uint32_t split = 1 + (((d.range - 1) * p) >> 8);
  const std::uint32_t bigSplit = split << 24;
  int bit;
  if (d.value >= bigSplit) {
    bit = 1;
    d.value -= bigSplit;
    d.range -= split;
  } else {
    bit = 0;
    d.range = split;
  }
  while (d.range < 128) {
    d.range <<= 1;
    BoolShiftOnce(d);
  }
  return bit;
}

inline int DecodeBit(BoolDecoder& d) {
  const std::uint32_t half = (d.range + 1) >> 1;
  const std::uint32_t bigHalf = half << 24;
  int bit;
  if (d.value >= bigHalf) {
    bit = 1;
    d.range = (d.range - half) << 1;
    d.value -= bigHalf;
  } else {
    bit = 0;
    d.range = half << 1;
  }
  BoolShiftOnce(d);
  return bit;
}

// n from 1 to 8; first bit most significant. For either form of the decoder
// (the window form's DecodeBit is declared below).
template <class Decoder>
inline std::uint32_t DecodeLiteral(Decoder& d, int n) {
  std::uint32_t result = 0;
  for (int i = 0; i < n; ++i) result = (result << 1) | static_cast<std::uint32_t>(DecodeBit(d));
  return result;
}

// --- The window form -----------------------------------------------------

// The window keeps range - 1 (r) rather than the range: the split is then
// 1 + (r * p >> 8), and after a decision r is either the split's r or
// r - split, so the product feeds the renormalisation directly. For the r of a
// range 1..255 (0..254), the left shifts that bring the range back to 128..255
// and the r after them: two lookups side by side (shorter on the decision's
// critical path than a bit scan followed by a shift).
// One object for both, so that one base register serves the two lookups.
struct RenormTables {
  std::array<std::uint8_t, 256> shift;
  std::array<std::uint8_t, 256> rangeMinusOne;
  std::uint32_t Shift(std::uint32_t r) const { return shift[r]; }
  std::uint32_t RangeMinusOne(std::uint32_t r) const { return rangeMinusOne[r]; }
};
inline constexpr RenormTables kRenorm = [] {
  RenormTables t{};
  for (int r = 0; r < 255; ++r) {
    const int shift = std::countl_zero(static_cast<std::uint32_t>(r + 1)) - 24;
    t.shift[r] = static_cast<std::uint8_t>(shift);
    t.rangeMinusOne[r] = static_cast<std::uint8_t>(((r + 1) << shift) - 1);
  }
  t.rangeMinusOne[255] = 255;  // range 256 (after DecodeBit) is never renormalised
  return t;
}();
// The same tables through a base register each: on x86 a load from a base and an index is a
// cycle quicker than one that adds a displacement too (as one base for both tables, or a table
// inside a larger structure, needs), and these loads are on the chain from each decision to the
// next. For loops that make many decisions (ViewOf once, before the loop).
//
// A base of r13 or rbp always carries a displacement in the instruction (of zero), which costs
// the same cycle, so on x86-64 the loads are written out with the base in one of rax, rbx, rcx
// and rdx.
[[gnu::always_inline]] inline std::uint32_t LoadTableByte(const std::uint8_t* table, std::uint32_t index) {
#if defined(__x86_64__)
  std::uint32_t value;
  asm("movzbl (%1,%2), %0"
      : "=r"(value)
      : "Q"(table), "r"(static_cast<std::uint64_t>(index)), "m"(*reinterpret_cast<const std::uint8_t(*)[256]>(table)));
  return value;
#else
  return table[index];
#endif
}
struct RenormView {
  const std::uint8_t* shift;
  const std::uint8_t* rangeMinusOne;
  std::uint32_t Shift(std::uint32_t r) const { return LoadTableByte(shift, r); }
  std::uint32_t RangeMinusOne(std::uint32_t r) const { return LoadTableByte(rangeMinusOne, r); }
};
[[gnu::always_inline]] inline RenormView ViewOf(const RenormTables& tables) {
  RenormView view{tables.shift.data(), tables.rangeMinusOne.data()};
  // Opaque to the compiler, which would otherwise fold the two into one base and displacements.
  __asm__("" : "+r"(view.shift), "+r"(view.rangeMinusOne));
  return view;
}
//
// value's top 32 bits are BoolDecoder::value, except that bits of the byte
// that BoolDecoder would merge next are already present (no comparison or
// subtraction reaches them before they would have been merged, and the merge
// is an OR of the same bits). Bits below `bits` are zero until loaded; bytes at
// or beyond the end load as zeros without being read.
struct BoolWindow {
  std::uint64_t value;          // stream bits, left-aligned
  std::int32_t bits;            // number of loaded bits at the top of value, >= 8 before each decision
  std::uint32_t rangeMinusOne;  // BoolDecoder::range - 1
  std::uint32_t offset;         // next byte to load, from start; may pass length (zeros)
  std::uint32_t length;         // bytes in the partition
  const std::uint8_t* start;
};

// Loads whole bytes while they fit: afterwards at least 56 bits are present.
inline void RefillBoolWindow(BoolWindow& w) {
  if (w.offset + 8 <= w.length) {
    // Eight bytes at once, big-endian; the bytes counted are the whole ones
    // that fit, the rest of the load is the same bits again at the next refill.
    std::uint64_t word;
    std::memcpy(&word, w.start + w.offset, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    w.value |= word >> w.bits;
    const std::uint32_t bytes = static_cast<std::uint32_t>(63 - w.bits) >> 3;  // bits 0..56: 7..0 bytes
    w.offset += bytes;
    w.bits += static_cast<std::int32_t>(8 * bytes);
    return;
  }
  while (w.bits <= 56) {
    const std::uint64_t byte = w.offset < w.length ? w.start[w.offset] : 0u;
    ++w.offset;
    w.value |= byte << (56 - w.bits);
    w.bits += 8;
  }
}

inline BoolWindow LoadBoolWindow(const BoolDecoder& d) {
  BoolWindow w;
  w.start = d.start;
  w.length = static_cast<std::uint32_t>(d.end - d.start);
  w.rangeMinusOne = d.range - 1;
  w.value = static_cast<std::uint64_t>(d.value) << 32;
  // value holds 24 + shiftCount merged bits; the byte at position follows them.
  w.bits = 24 + static_cast<std::int32_t>(d.shiftCount);
  w.offset = d.position;
  RefillBoolWindow(w);
  return w;
}

inline void StoreBoolWindow(const BoolWindow& window, BoolDecoder& d) {
  BoolWindow w = window;
  if (w.bits < 32) RefillBoolWindow(w);
  // Shifts since the last merge are bits mod 8 short of a byte boundary.
  const std::uint32_t pending = static_cast<std::uint32_t>(-w.bits) & 7u;  // 0..7 bits not yet merged
  d.shiftCount = 8 - pending;
  d.range = w.rangeMinusOne + 1;
  d.value = static_cast<std::uint32_t>(w.value >> 32) & ~((1u << pending) - 1u);
  // Loaded bytes beyond the 24 + shiftCount bits of value are not merged yet.
  const std::uint32_t unmerged = static_cast<std::uint32_t>(w.bits - 24 - static_cast<std::int32_t>(d.shiftCount)) / 8;
  const std::uint32_t merged = w.offset - unmerged;
  // BoolDecoder's position stops at the end of the partition (and never drops below 4).
  const std::uint32_t stop = w.length > 4 ? w.length : 4;
  d.position = merged < stop ? merged : stop;
}

// The window form's decisions are always inlined: a call would take the
// window out of registers.
// p is the probability of a 0 in 256ths. Renorm: RenormTables or RenormView.
template <class Renorm = RenormTables>
[[gnu::always_inline]] inline int DecodeBool(BoolWindow& w, std::uint32_t p, const Renorm& renorm = kRenorm) {
  if (w.bits < 8) RefillBoolWindow(w);
  const std::uint32_t below = (w.rangeMinusOne * p) >> 8;  // split - 1, 0..254: range <= 256
  int bit;
  std::uint32_t r;                                          // the new range - 1, 0..254
  if (static_cast<std::uint32_t>(w.value >> 56) > below) {  // value >= split << 56, off the range's path
    bit = 1;
    w.value -= static_cast<std::uint64_t>(below + 1) << 56;
    r = w.rangeMinusOne - 1 - below;
  } else {
    bit = 0;
    r = below;
  }
  const int shift = static_cast<int>(renorm.Shift(r));  // 0..7
  w.rangeMinusOne = renorm.RangeMinusOne(r);
  w.value <<= shift;
  w.bits -= shift;
  return bit;
}

[[gnu::always_inline]] inline int DecodeBit(BoolWindow& w) {
  if (w.bits < 8) RefillBoolWindow(w);
  const std::uint32_t half = (w.rangeMinusOne + 2) >> 1;  // (range + 1) / 2
  const std::uint64_t bigHalf = static_cast<std::uint64_t>(half) << 56;
  int bit;
  if (w.value >= bigHalf) {
    bit = 1;
    w.rangeMinusOne = ((w.rangeMinusOne + 1 - half) << 1) - 1;
    w.value -= bigHalf;
  } else {
    bit = 0;
    w.rangeMinusOne = (half << 1) - 1;
  }
  w.value <<= 1;
  w.bits -= 1;
  return bit;
}

// Branch-free versions of the two decisions, for bits that are used as
// numbers (signs, extra magnitude bits, long run lengths, vector bits) rather
// than to choose a path: nearly random bits cost a mispredicted branch each
// otherwise.
//
// The outcome of such a decision: a 1 when the value's top byte is above
// `below` (split - 1); then the new range - 1 is `rIfOne` instead of `r`,
// and `subtract` (the split, in the value's top byte) is taken from the value,
// else nothing. Conditional moves on one compare: the compiler makes a branch
// of the same selects, and masks built from the comparison put three more
// steps on the chain from one decision's range to the next.
[[gnu::always_inline]] inline int SelectOutcome(std::uint32_t top, std::uint32_t below, std::uint32_t& r,
                                                std::uint32_t rIfOne, std::uint64_t& subtract) {
#if defined(__x86_64__)
  const std::uint64_t zero = 0;
  std::uint8_t one;
  asm("cmpl %[below], %[top]\n\t"
      "cmova %[rIfOne], %[r]\n\t"
      "cmovbe %[zero], %[subtract]\n\t"
      "seta %[one]"
      : [r] "+r"(r), [subtract] "+r"(subtract), [one] "=r"(one)
      : [below] "r"(below), [top] "r"(top), [rIfOne] "r"(rIfOne), [zero] "r"(zero)
      : "cc");
  return one;
#else
  const bool one = top > below;
  r = one ? rIfOne : r;
  subtract = one ? subtract : 0;
  return one;
#endif
}

template <class Renorm = RenormTables>
[[gnu::always_inline]] inline int DecodeBoolBranchless(BoolWindow& w, std::uint32_t p, const Renorm& renorm = kRenorm) {
  if (w.bits < 8) RefillBoolWindow(w);
  const std::uint32_t below = (w.rangeMinusOne * p) >> 8;
  std::uint32_t r = below;
  std::uint64_t subtract = static_cast<std::uint64_t>(below + 1) << 56;
  const int one =
      SelectOutcome(static_cast<std::uint32_t>(w.value >> 56), below, r, w.rangeMinusOne - 1 - below, subtract);
  w.value -= subtract;
  const int shift = static_cast<int>(renorm.Shift(r));
  w.rangeMinusOne = renorm.RangeMinusOne(r);
  w.value <<= shift;
  w.bits -= shift;
  return one;
}

[[gnu::always_inline]] inline int DecodeBitBranchless(BoolWindow& w) {
  if (w.bits < 8) RefillBoolWindow(w);
  const std::uint32_t half = (w.rangeMinusOne + 2) >> 1;  // (range + 1) / 2
  std::uint32_t r = (half << 1) - 1;                      // half or range - half, doubled, less one
  std::uint64_t subtract = static_cast<std::uint64_t>(half) << 56;
  const int one = SelectOutcome(static_cast<std::uint32_t>(w.value >> 56), half - 1, r,
                                ((w.rangeMinusOne + 1 - half) << 1) - 1, subtract);
  w.value -= subtract;
  w.rangeMinusOne = r;
  w.value <<= 1;
  w.bits -= 1;
  return one;
}

}  // namespace vp6
