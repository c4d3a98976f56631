// SSE2 block stores: two rows of eight pixels per step.
#include <cstddef>

#include "vp6/block/block_store.h"
#include "vp6/x86/dsp_x86.h"
#include "vp6/x86/sse2_util.h"

namespace vp6 {

// The residual alone gives the pixels, centred on 128: 5 becomes 133, -200 saturates to -128 and
// becomes 0, and 300 saturates to 127 and becomes 255.
void IntraStoreSse2(uint8_t* destination, const int16_t* residual, int32_t stride) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (int r = 0; r < 8; r += 2) {
    // Signed saturation to -128..127, then +128 as the top-bit flip.
    const __m128i packed = _mm_packs_epi16(sse2::LoadA(residual + 8 * r), sse2::LoadA(residual + 8 * r + 8));
    const __m128i pixels = _mm_xor_si128(packed, bias);
    sse2::Store8Bytes(destination + r * stride, pixels);
    // The pack left row r in the low eight bytes and row r + 1 in the high eight, so the shift
    // brings the second row down.
    sse2::Store8Bytes(destination + (r + 1) * stride, _mm_srli_si128(pixels, 8));
  }
}

void CopyAddSse2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; r += 2) {
    // reference + residual in [-2^15, 2^15 + 255): saturating adds keep the clamp exact.
    const __m128i top = _mm_adds_epi16(sse2::Load8Widen(reference + r * stride), sse2::LoadA(residual + 8 * r));
    const __m128i bottom =
        _mm_adds_epi16(sse2::Load8Widen(reference + (r + 1) * stride), sse2::LoadA(residual + 8 * r + 8));
    // The unsigned pack is the clamp to 0..255: 250 + 20 is stored as 255, 3 - 10 as 0.
    const __m128i pixels = _mm_packus_epi16(top, bottom);
    sse2::Store8Bytes(destination + r * stride, pixels);
    sse2::Store8Bytes(destination + (r + 1) * stride, _mm_srli_si128(pixels, 8));
  }
}

// Eight lanes per register either way: the four quadrants in turn.
void CopyAdd16Sse2(uint8_t* destination, const uint8_t* reference, const int16_t* residual, int32_t stride) {
  for (int q = 0; q < 4; ++q) {
    // One offset serves both pictures because they share the stride; the residual moves by whole
    // blocks instead.
    const std::ptrdiff_t offset = QuadrantOffset(q, stride);
    CopyAddSse2(destination + offset, reference + offset, residual + q * kResidualBlockSpacing, stride);
  }
}

// The prediction is a packed block of eight bytes per row, so the stride applies to the
// destination alone.
void PredictionAddSse2(const uint8_t* prediction, const int16_t* residual, uint8_t* destination, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i pred = sse2::LoadA(prediction + 8 * r);  // rows r and r + 1
    // Interleaving with zero widens the bytes to 16-bit lanes, the low half for row r and the high
    // half for row r + 1.
    const __m128i top = _mm_adds_epi16(_mm_unpacklo_epi8(pred, zero), sse2::LoadA(residual + 8 * r));
    const __m128i bottom = _mm_adds_epi16(_mm_unpackhi_epi8(pred, zero), sse2::LoadA(residual + 8 * r + 8));
    const __m128i pixels = _mm_packus_epi16(top, bottom);
    sse2::Store8Bytes(destination + r * stride, pixels);
    sse2::Store8Bytes(destination + (r + 1) * stride, _mm_srli_si128(pixels, 8));
  }
}

}  // namespace vp6
