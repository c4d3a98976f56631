// Filling of the routine table: reference routines first, then the SIMD levels the flags allow.
#include "h263/block/dsp.h"

#include "common/cpu.h"
#if FLVIMPORT_SIMD_X86
#include "h263/x86/dsp_x86.h"
#endif

namespace h263 {

namespace {

// Builds the table of block routines in layers, each overwriting entries of the one before.
// FillDspTable clears the table, puts a plain C++ routine in every slot, then on x86 builds lets
// FillSse2 and FillAvx2 replace entries as the CPU flags allow. The order matters, because
// FillAvx2 sets only some slots and relies on the SSE2 entries below it.
void FillReference(DspTable& table) {
  table.transformPut = TransformPutRef;
  table.transformAdd = TransformAddRef;
  table.constantPut = ConstantPutRef;
  table.constantAdd = ConstantAddRef;
  // The array index has to equal the Mode argument, since callers pick the slot by hx + 2 * hy: a
  // vector with only a vertical half has index 2 and needs the A and C average.
  table.predict16[0] = PredictRef<16, 0>;
  table.predict16[1] = PredictRef<16, 1>;
  table.predict16[2] = PredictRef<16, 2>;
  table.predict16[3] = PredictRef<16, 3>;
  table.predict8[0] = PredictRef<8, 0>;
  table.predict8[1] = PredictRef<8, 1>;
  table.predict8[2] = PredictRef<8, 2>;
  table.predict8[3] = PredictRef<8, 3>;
  table.copyRows = CopyRowsRef;
}

#if FLVIMPORT_SIMD_X86
void FillSse2(DspTable& table) {
  table.transformPut = TransformPutSse2;
  table.transformAdd = TransformAddSse2;
  table.constantPut = ConstantPutSse2;
  table.constantAdd = ConstantAddSse2;
  table.predict16[0] = PredictSse2<16, 0>;
  table.predict16[1] = PredictSse2<16, 1>;
  table.predict16[2] = PredictSse2<16, 2>;
  table.predict16[3] = PredictSse2<16, 3>;
  table.predict8[0] = PredictSse2<8, 0>;
  table.predict8[1] = PredictSse2<8, 1>;
  table.predict8[2] = PredictSse2<8, 2>;
  table.predict8[3] = PredictSse2<8, 3>;
  table.copyRows = CopyRowsSse2;
}

// Over the SSE2 entries: the copies and two-sample averages stay SSE2 (bound by loads and stores).
void FillAvx2(DspTable& table) {
  table.transformPut = TransformPutAvx2;
  table.transformAdd = TransformAddAvx2;
  table.predict16[3] = PredictDiagonalAvx2<16>;
  table.predict8[3] = PredictDiagonalAvx2<8>;
  table.copyRows = CopyRowsAvx2;
}
#endif

}  // namespace

void FillDspTable(DspTable& table, std::uint32_t cpuFlags) {
  table = DspTable{};
  FillReference(table);
#if FLVIMPORT_SIMD_X86
  // AVX2 is looked at only after SSE2, so flags with AVX2 alone leave the reference routines in
  // place.
  if (!(cpuFlags & common::kCpuSse2)) return;
  FillSse2(table);
  if (cpuFlags & common::kCpuAvx2) FillAvx2(table);
#else
  (void)cpuFlags;
#endif
}

}  // namespace h263
