// The writer's reconstruction rules.
#include "h263enc/writer/recon.h"

#include <cmath>

namespace h263writer {

namespace {

// The basis constants floor(8192 * c(u) / 2 * cos((2x + 1) u pi / 16) + 0.5), computed here once.
struct Basis {
  // Indexed by sample position first and frequency second.
  int k[8][8];
  Basis() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        const double c = u == 0 ? std::sqrt(0.5) : 1.0;
        k[x][u] = static_cast<int>(std::floor(8192.0 * c / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0) + 0.5));
      }
    }
  }
};

const Basis& TheBasis() {
  static const Basis basis;
  return basis;
}

int Clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int DequantisedLevel(int level, int quantiser) {
  // The result is always odd before clipping, since an even quantiser loses one: quantiser 8 and
  // level -2 give 8 * 5 - 1 = 39, so -39. The level must not be 0, which would yield a non-zero
  // value here.
  int magnitude = quantiser * (2 * std::abs(level) + 1);
  if (quantiser % 2 == 0) magnitude -= 1;
  return Clip(level < 0 ? -magnitude : magnitude, -2048, 2047);
}

// Code 255 stands for the level that 128 would give, 8 * 128 = 1024.
int IntraDc(int code) { return code == 255 ? 1024 : 8 * code; }

void InverseTransform(const int coefficients[8][8], int samples[8][8]) {
  const Basis& b = TheBasis();
  // First pass along each coefficient row (horizontal frequencies), then down each column.
  long long t[8][8];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      long long sum = 0;
      for (int u = 0; u < 8; ++u) sum += static_cast<long long>(b.k[x][u]) * coefficients[v][u];
      // Adds half the divisor and floors, so negative sums round the same way as positive ones,
      // unlike integer division. The two passes divide by 2^9 and 2^17, which together remove the
      // 2^26 scale of the two basis factors. A lone DC of 800 becomes 2896 * 800 / 512 = 4525 here
      // and 2896 * 4525 / 131072 = 99.98, so 100, in the second pass.
      t[v][x] = static_cast<long long>(std::floor((static_cast<double>(sum) + 256.0) / 512.0));
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      long long sum = 0;
      for (int v = 0; v < 8; ++v) sum += static_cast<long long>(b.k[y][v]) * t[v][x];
      samples[y][x] = static_cast<int>(std::floor((static_cast<double>(sum) + 65536.0) / 131072.0));
    }
  }
}

void Predict(const Plane& reference, int x0, int y0, int vx, int vy, int n, std::uint8_t out[16][16]) {
  // floor(v / 2) and the half-pel bit, whatever the sign.
  const int ix = x0 + static_cast<int>(std::floor(vx / 2.0));
  const int iy = y0 + static_cast<int>(std::floor(vy / 2.0));
  const bool hx = vx % 2 != 0;
  const bool hy = vy % 2 != 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // The position may lie far outside the plane, so each read goes through Clamped.
      const int a = reference.Clamped(ix + i, iy + j);
      const int b = reference.Clamped(ix + i + 1, iy + j);
      const int c = reference.Clamped(ix + i, iy + j + 1);
      const int d = reference.Clamped(ix + i + 1, iy + j + 1);
      int p = a;
      if (hx && hy) {
        // The added 2, or 1 for two samples, rounds halves up.
        p = (a + b + c + d + 2) / 4;
      } else if (hx) {
        p = (a + b + 1) / 2;
      } else if (hy) {
        p = (a + c + 1) / 2;
      }
      out[j][i] = static_cast<std::uint8_t>(p);
    }
  }
}

int ChromaFromOne(int v) {
  // v / 2 when even; otherwise the half-pel position 2 * floor(v / 4) + 1.
  if (v % 2 == 0) return v / 2;
  // Odd vectors always land on a half-pel position: 5 gives 3 and -5 gives -3.
  return 2 * static_cast<int>(std::floor(v / 4.0)) + 1;
}

int ChromaFromSum(int sum) {
  static const int kSixteenths[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
  const int magnitude = std::abs(sum);
  // Works on the magnitude so that opposite sums give opposite vectors. A sum of 35 is 2 * 2 plus
  // entry 3, which is 1, giving 5.
  const int c = 2 * (magnitude / 16) + kSixteenths[magnitude % 16];
  return sum < 0 ? -c : c;
}

}  // namespace h263writer
