// Reference inverse transforms: obvious scalar code, always built.
#include <cstring>

#include "vp6/block/idct_butterfly.h"
#include "vp6/block/inverse_transform.h"
#include "vp6/tables/quant_tables.h"

namespace vp6 {

namespace {

int16_t Low16(int32_t v) { return static_cast<int16_t>(v); }

// Row pass over rows [0, rows) then column pass over inputs of those rows;
// block holds dequantised values in raster order. Arith decides the
// arithmetic; row outputs and residual values are kept as 16-bit values.
template <typename Arith>
void TwoPass(const int32_t block[64], int rows, int16_t* residual) {
  int32_t rowOut[64] = {};
  for (int r = 0; r < rows; ++r) {
    int32_t x[8];
    bool any = false;
    for (int j = 0; j < 8; ++j) {
      x[j] = block[r * 8 + j];
      any |= x[j] != 0;
    }
    if (!any) continue;  // an all-zero row stays zero
    int32_t y[8];
    idct::Butterfly<Arith>(x, y);
    for (int j = 0; j < 8; ++j) rowOut[r * 8 + j] = Low16(y[j]);  // 16-bit row outputs
  }
  for (int col = 0; col < 8; ++col) {
    int32_t x[8] = {};
    for (int r = 0; r < rows; ++r) x[r] = rowOut[r * 8 + col];
    int32_t y[8];
    idct::Butterfly<Arith>(x, y);
    for (int r = 0; r < 8; ++r) residual[r * 8 + col] = Low16(Arith::Add(y[r], 8) >> 4);  // (y + 8) >> 4
  }
}

// Partial variant over zigzag positions [0, Count), whose raster positions
// lie in rows [0, Rows) and columns [0, Rows): 32-bit dequantisation and
// butterflies with the missing inputs known to be zero (so the compiler
// drops their work), row outputs and residual values kept as 16-bit values.
// The coefficients read are cleared.
template <int Count, int Rows>
void PartialTransform(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  using A = idct::Wrapping32;
  int32_t block[Rows][Rows] = {};
  for (int z = 0; z < Count; ++z) {
    block[kZigzagTable[z] / 8][kZigzagTable[z] % 8] = int32_t{coefficients[z]} * factors->factor[z];  // |v| < 2^31
    coefficients[z] = 0;
  }
  int32_t rowOut[Rows][8];
  for (int r = 0; r < Rows; ++r) {
    int32_t x[8] = {};
    for (int j = 0; j < Rows; ++j) x[j] = block[r][j];
    int32_t y[8];
    idct::Butterfly<A>(x, y);
    for (int j = 0; j < 8; ++j) rowOut[r][j] = Low16(y[j]);  // 16-bit row outputs
  }
  for (int col = 0; col < 8; ++col) {
    int32_t x[8] = {};
    for (int r = 0; r < Rows; ++r) x[r] = rowOut[r][col];
    int32_t y[8];
    idct::Butterfly<A>(x, y);
    for (int r = 0; r < 8; ++r) residual[r * 8 + col] = Low16(A::Add(y[r], 8) >> 4);  // (y + 8) >> 4
  }
}

}  // namespace

void InverseTransformDcRef(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  const int16_t v = Low16(int32_t{coefficients[0]} * factors->factor[0]);  // low 16 bits of the product
  const int16_t r = static_cast<int16_t>(Low16(v + 15) >> 5);              // (v + 15) >> 5
  for (int i = 0; i < 64; ++i) residual[i] = r;
  coefficients[0] = 0;
}

void InverseTransform3Ref(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  PartialTransform<3, 2>(coefficients, factors, residual);  // raster 0, 1, 8: rows 0..1
}

void InverseTransform10Ref(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  PartialTransform<10, 4>(coefficients, factors, residual);  // rows 0..3, columns 0..3
}

void InverseTransformFullRef(int16_t* coefficients, const DequantFactors* factors, int16_t* residual) {
  int32_t block[64];
  for (int z = 0; z < 64; ++z) {
    block[kZigzagTable[z]] = Low16(int32_t{coefficients[z]} * factors->factor[z]);  // wraps to 16 bits
  }
  std::memset(coefficients, 0, 64 * sizeof(int16_t));
  TwoPass<idct::Saturating16>(block, 8, residual);
}

}  // namespace vp6
