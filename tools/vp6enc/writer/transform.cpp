/*
 * Computes quantised coefficients with a separable floating-point DCT: a horizontal pass into
 * rows, then a vertical pass whose sums are scaled, rounded, limited and stored by zigzag
 * position. The cosine table is built once, on the first call.
 */
#include "vp6enc/writer/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vp6enc/writer/tables.h"

namespace vp6writer {

namespace {

struct CosineTable {
  double c[8][8];  // c[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16)
  CosineTable() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
  }
};

}  // namespace

void ForwardTransformQuantise(const int16_t* residual, int dcFactor, int acFactor, int16_t* out) {
  static const CosineTable table;
  double rows[8][8];  // horizontal pass: rows[y][u]
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += table.c[u][x] * residual[y * 8 + x];
      rows[y][u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += table.c[v][y] * rows[y][u];
      const int raster = v * 8 + u;
      // Find the zigzag position of this raster position.
      int z = 0;
      while (tables::kZigzag[z] != raster) ++z;
      // Both factors must be nonzero. A flat residual of 8 gives s = 64, so a DC factor of 16
      // yields 4 * 64 / 16 = 16.
      const double f = 4.0 * s / (z == 0 ? dcFactor : acFactor);
      // Halves round away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
      const int q = static_cast<int>(f < 0 ? -std::floor(-f + 0.5) : std::floor(f + 0.5));
      out[z] = static_cast<int16_t>(std::clamp(q, -kMaxTokenMagnitude, kMaxTokenMagnitude));
    }
}

}  // namespace vp6writer
