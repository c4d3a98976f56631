// The x86 levels of the routine table, each over the ones below it.
#include "common/cpu.h"
#include "vp6/x86/dsp_x86.h"

namespace vp6 {

// Overwrites entries of a routine table in ascending order of instruction set, so the last level
// the CPU flags allow wins for each entry. Each level returns early when its flag is missing,
// which leaves the entries set so far in place. Without the SSE2 flag the table stays exactly as
// the caller passed it, so it must already hold usable routines.
void FillDspTableX86(DspTable& table, std::uint32_t cpuFlags) {
  if (!(cpuFlags & common::kCpuSse2)) return;
  table.predictionFilter = PredictionFilterSse2;
  table.copyBlock8Prediction = CopyBlock8PredictionSse2;
  table.predictionFilterAdd = PredictionFilterAddSse2;
  table.predictionFilterAdd16 = PredictionFilterAdd16Sse2;
  table.predictionFilterAddPair = PredictionFilterAddPairSse2;
  SetTransformVariants(table, InverseTransformDcSse2, InverseTransform3Sse2, InverseTransform10Sse2,
                       InverseTransformFullSse2);
  table.copyAdd = CopyAddSse2;
  table.copyAdd16 = CopyAdd16Sse2;
  table.predictionAdd = PredictionAddSse2;
  table.intraStore = IntraStoreSse2;
  table.predictionWindow = PredictionWindowSse2;
  table.predictionWindowBlock = PredictionWindowBlockSse2;
  table.predictionWindowMacroblock = PredictionWindowMacroblockSse2;
  table.predictionWindowPair = PredictionWindowPairSse2;
  table.predictionWindowBlockPair = PredictionWindowBlockPairSse2;
  table.blockVariance = BlockVarianceSse2;
  table.deblockRow4 = DeblockRow4Sse2;
  table.edgeFilterStep = EdgeFilterStepSse2;
  table.deringRow = DeringRowSse2;

  // The tests are cumulative: a CPU reporting AVX2 but not SSE2 has already returned above.
  // copyBlock8Prediction and blockVariance are not reassigned below, so they keep their SSE2
  // routines at every higher level.
  if (!(cpuFlags & common::kCpuAvx2)) return;
  SetTransformVariants(table, InverseTransformDcAvx2, InverseTransform3Avx2, InverseTransform10Avx2,
                       InverseTransformFullAvx2);
  table.predictionWindow = PredictionWindowAvx2;
  table.predictionWindowBlock = PredictionWindowBlockAvx2;
  table.predictionWindowMacroblock = PredictionWindowMacroblockAvx2;
  table.predictionWindowPair = PredictionWindowPairAvx2;
  table.predictionWindowBlockPair = PredictionWindowBlockPairAvx2;
  table.predictionFilter = PredictionFilterAvx2;
  table.predictionFilterAdd = PredictionFilterAddAvx2;
  table.predictionFilterAdd16 = PredictionFilterAdd16Avx2;
  table.predictionFilterAddPair = PredictionFilterAddPairAvx2;
  table.intraStore = IntraStoreAvx2;
  table.copyAdd = CopyAddAvx2;
  table.copyAdd16 = CopyAdd16Avx2;
  table.predictionAdd = PredictionAddAvx2;
  table.deblockRow4 = DeblockRow4Avx2;
  table.edgeFilterStep = EdgeFilterStepAvx2;
  table.deringRow = DeringRowAvx2;

  if (!(cpuFlags & common::kCpuAvx512Bw)) return;
  table.edgeFilterStep = EdgeFilterStepAvx512;
  // The four variants are set in one call, so the three AVX2 ones are passed again and only the
  // full transform changes.
  SetTransformVariants(table, InverseTransformDcAvx2, InverseTransform3Avx2, InverseTransform10Avx2,
                       InverseTransformFullAvx512);
  table.predictionFilter = PredictionFilterAvx512;
  table.predictionFilterAdd = PredictionFilterAddAvx512;
  table.predictionFilterAdd16 = PredictionFilterAdd16Avx512;
  table.predictionFilterAddPair = PredictionFilterAddPairAvx512;
  // This routine hands segments with fewer than eight chosen blocks to DeringRowAvx2, so it must
  // stay behind the AVX2 test as well.
  table.deringRow = DeringRowAvx512;
}

}  // namespace vp6
