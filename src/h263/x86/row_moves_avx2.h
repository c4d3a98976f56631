#pragma once
// Moves of 8-pixel rows between memory and register halves, for the AVX2 routines (compiled with
// -mavx2; no alignment needed).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace h263 {

// Two 8-pixel rows in one register: first low, second high.
inline __m128i LoadRows8(const std::uint8_t* first, const std::uint8_t* second) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
}

// The low and high 8 bytes of rows to first and second.
inline void StoreRows8(std::uint8_t* first, std::uint8_t* second, __m128i rows) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first), rows);
  const std::int64_t high = _mm_extract_epi64(rows, 1);
  std::memcpy(second, &high, sizeof high);
}

}  // namespace h263
