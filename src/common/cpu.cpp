// Feature detection through the cpuid instruction and the OS register-save
// mask (xgetbv); other processors report no flags.
#include "common/cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define FLVIMPORT_CPU_X86 1
#endif

namespace common {

namespace {

#if defined(FLVIMPORT_CPU_X86)
std::uint64_t ReadExtendedControlRegister0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // Executing xgetbv faults unless the OS has set OSXSAVE, so Detect tests that bit before calling
  // here. ECX = 0 selects XCR0, returned in EDX:EAX.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// Each flag is added only when the one below it is present, so the result always equals the mask
// of some entry in kCpuLevels.
std::uint32_t Detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  std::uint32_t flags = 0;
  if (edx & (1u << 26)) flags |= kCpuSse2;
  if (flags && (ecx & (1u << 9))) flags |= kCpuSsse3;
  if ((flags & kCpuSsse3) && (ecx & (1u << 19))) flags |= kCpuSse41;
  const bool osSavesRegisters = (ecx & (1u << 27)) != 0;  // OSXSAVE
  const bool hasAvx = (ecx & (1u << 28)) != 0;
  if (!(flags & kCpuSse41) || !osSavesRegisters || !hasAvx) return flags;
  const std::uint64_t xcr0 = ReadExtendedControlRegister0();
  const bool ymmSaved = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
  const bool zmmSaved = (xcr0 & 0xE6) == 0xE6;  // plus opmask and both ZMM halves
  unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
  if (!ymmSaved || !__get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) return flags;
  if (!(ebx7 & (1u << 5))) return flags;  // AVX2
  flags |= kCpuAvx2;
  const bool avx512f = (ebx7 & (1u << 16)) != 0;
  const bool avx512bw = (ebx7 & (1u << 30)) != 0;
  const bool avx512vl = (ebx7 & (1u << 31)) != 0;
  // With xcr0 = 0x7 the YMM test passes but the ZMM test fails, so a processor with AVX-512 stops
  // at kCpuAvx2.
  if (zmmSaved && avx512f && avx512bw && avx512vl) flags |= kCpuAvx512Bw;
  return flags;
}
#else
std::uint32_t Detect() { return 0; }
#endif

std::atomic<std::uint32_t> gProcessMask{kCpuAllFlags};

std::size_t AvailableLevelCount() {
  const std::uint32_t detected = DetectedCpuFlags();
  std::size_t count = 0;
  for (const CpuLevel& level : kCpuLevels) {
    // Stopping at the first miss keeps the count a prefix of kCpuLevels: detected flags 0x7 give
    // 4, "ref" to "sse4.1". The zero mask of "ref" always matches, so the count is at least 1.
    if ((level.mask & detected) != level.mask) break;
    ++count;
  }
  return count;
}

}  // namespace

// Written out by hand, so it must change together with kCpuLevels.
std::string_view CpuLevelNames() { return "ref|sse2|ssse3|sse4.1|avx2|avx512"; }

std::optional<std::uint32_t> ParseCpuLevel(std::string_view name) {
  for (const CpuLevel& level : kCpuLevels) {
    // "ref" gives an engaged optional holding 0; test has_value(), not the mask.
    if (level.name == name) return level.mask;
  }
  return std::nullopt;
}

std::uint32_t DetectedCpuFlags() {
  static const std::uint32_t flags = Detect();
  return flags;
}

// Relaxed order suffices because the mask publishes no other data.
void SetCpuMask(std::uint32_t mask) { gProcessMask.store(mask, std::memory_order_relaxed); }

std::uint32_t CpuFlags() { return DetectedCpuFlags() & gProcessMask.load(std::memory_order_relaxed); }

std::span<const CpuLevel> AvailableCpuLevels() {
  static const std::size_t count = AvailableLevelCount();
  return {kCpuLevels, count};
}

}  // namespace common
