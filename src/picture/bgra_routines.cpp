/*
 * Picks the conversion routines by overwriting from the slowest level to the fastest, so the last
 * level whose flag is set wins. The order of the tests therefore matters. Both entries change
 * together, which keeps them at one level.
 */
#include "picture/bgra_routines.h"

#include "common/cpu.h"

namespace picture {

void FillBgraRoutines(BgraRoutines& routines, std::uint32_t cpuFlags) {
  routines.convert = ConvertToBgraRef;
  routines.convertWithAlpha = ConvertToBgraWithAlphaRef;
#if FLVIMPORT_SIMD_X86
  if (cpuFlags & common::kCpuSse2) {
    routines.convert = ConvertToBgraSse2;
    routines.convertWithAlpha = ConvertToBgraWithAlphaSse2;
  }
  if (cpuFlags & common::kCpuAvx2) {
    routines.convert = ConvertToBgraAvx2;
    routines.convertWithAlpha = ConvertToBgraWithAlphaAvx2;
  }
  if (cpuFlags & common::kCpuAvx512Bw) {
    routines.convert = ConvertToBgraAvx512;
    routines.convertWithAlpha = ConvertToBgraWithAlphaAvx512;
  }
#else
  (void)cpuFlags;
#endif
}

}  // namespace picture
