#pragma once
// Boolean arithmetic decoder with 8-bit probabilities. DecodeBit and
// DecodeBool(128) split the interval alike but renormalise differently:
// DecodeBit always shifts exactly once, so its range can become 256.
// No byte at or beyond `end` is ever read.
#include <cstdint>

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

// n from 1 to 8; first bit most significant.
inline std::uint32_t DecodeLiteral(BoolDecoder& d, int n) {
    std::uint32_t result = 0;
    for (int i = 0; i < n; ++i) result = (result << 1) | static_cast<std::uint32_t>(DecodeBit(d));
    return result;
}

}  // namespace vp6
