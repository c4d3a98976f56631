#pragma once
// Motion vector prediction, the vector range and the chroma vectors.
#include <cstdint>

#include "h263/tables/transform_tables.h"

namespace h263 {

// A vector in half-pel units; components are in -32..31 once decoded.
struct MotionVector {
  int x = 0;
  int y = 0;
};

constexpr int Median(int a, int b, int c) {
  const int low = a < b ? a : b;
  const int high = a < b ? b : a;
  return low > c ? low : (high < c ? high : c);
}

constexpr MotionVector Median(const MotionVector& a, const MotionVector& b, const MotionVector& c) {
  return {Median(a.x, b.x, c.x), Median(a.y, b.y, c.y)};
}

// predictor + difference, wrapped into -32..31 (the baseline vector range).
constexpr int AddDifference(int predictor, int difference) {
  int v = predictor + difference;
  if (v < -32) v += 64;
  if (v > 31) v -= 64;
  return v;
}

// Chroma component of a one-vector macroblock's luma component v: v / 2 for even v, otherwise the
// half-pel position between the two chroma quarter-pel neighbours.
constexpr int ChromaComponent(int v) { return (v >> 1) | (v & 1); }

// Chroma component of a four-vector macroblock from the sum of its four luma components.
constexpr int ChromaComponentOfSum(int sum) {
  const int magnitude = sum < 0 ? -sum : sum;
  const int c = 2 * (magnitude >> 4) + kChromaSumRounding[magnitude & 15];
  return sum < 0 ? -c : c;
}

}  // namespace h263
