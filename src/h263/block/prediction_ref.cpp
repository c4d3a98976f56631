// Motion compensated prediction with half-pel interpolation, plain C++.
#include <cstring>

#include "h263/block/dsp.h"

namespace h263 {

// Builds predicted blocks from a reference plane at whole or half sample positions, and copies
// runs of rows between planes. The half-pel case is a template argument, so each instance holds
// just one formula and reads only the neighbours that formula needs.
template <int N, int Mode>
void PredictRef(std::uint8_t* destination, std::ptrdiff_t destinationStride, const std::uint8_t* source,
                std::ptrdiff_t sourceStride) {
  for (int j = 0; j < N; ++j) {
    const std::uint8_t* a = source + j * sourceStride;
    const std::uint8_t* c = a + sourceStride;
    std::uint8_t* out = destination + j * destinationStride;
    for (int i = 0; i < N; ++i) {
      int value;
      if constexpr (Mode == 0) {
        value = a[i];
      } else if constexpr (Mode == 1) {
        // Halves round up: 10 and 13 give 24 >> 1 = 12.
        value = (a[i] + a[i + 1] + 1) >> 1;
      } else if constexpr (Mode == 2) {
        value = (a[i] + c[i] + 1) >> 1;
      } else {
        // One rounding over all four samples, not an average of two averages: 10, 11 above 12, 12
        // give 47 >> 2 = 11, while averaging in pairs would give 12. The result is at most 255, so
        // no clipping is needed.
        value = (a[i] + a[i + 1] + c[i] + c[i + 1] + 2) >> 2;
      }
      out[i] = static_cast<std::uint8_t>(value);
    }
  }
}

void CopyRowsRef(std::uint8_t* destination, const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows) {
  for (int j = 0; j < rows; ++j)
    std::memcpy(destination + j * stride, source + j * stride, static_cast<std::size_t>(width));
}

// The template's body is visible only here, so each size and mode that FillReference names must be
// instantiated below or linking fails.
template void PredictRef<16, 0>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<16, 1>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<16, 2>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<16, 3>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<8, 0>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<8, 1>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<8, 2>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);
template void PredictRef<8, 3>(std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t);

}  // namespace h263
