// Small SSE2 helpers shared by the 16-bit-lane block routines.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace vp6::sse2 {

inline __m128i Load8Bytes(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8Bytes(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadA(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline void StoreA(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }

// Eight bytes widened to eight 16-bit lanes.
inline __m128i Load8Widen(const uint8_t* p) { return _mm_unpacklo_epi8(Load8Bytes(p), _mm_setzero_si128()); }

}  // namespace vp6::sse2
