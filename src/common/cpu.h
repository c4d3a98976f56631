#pragma once
// CPU feature flags, detected once per process, and the masks that limit
// them. Each module fills its routine table reference-first and then with
// every level the flags it is given allow; tests, tools and fuzz targets pass
// a mask (or set the process mask) to reach the lower levels.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace common {

// One bit per instruction-set extension the decoders use.
enum CpuFlag : std::uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuSse41 = 1u << 2,
  kCpuAvx2 = 1u << 3,      // with the OS saving the YMM registers
  kCpuAvx512Bw = 1u << 4,  // AVX-512 F, BW and VL, with the OS saving the ZMM registers
};

inline constexpr std::uint32_t kCpuAllFlags = kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2 | kCpuAvx512Bw;

// A named level: the flags it allows, each level including the ones before it.
struct CpuLevel {
  std::string_view name;
  std::uint32_t mask;
};

inline constexpr CpuLevel kCpuLevels[] = {
    {"ref", 0},
    {"sse2", kCpuSse2},
    {"ssse3", kCpuSse2 | kCpuSsse3},
    {"sse4.1", kCpuSse2 | kCpuSsse3 | kCpuSse41},
    {"avx2", kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2},
    {"avx512", kCpuAllFlags},
};

// Level names for help texts: "ref|sse2|ssse3|sse4.1|avx2|avx512".
std::string_view CpuLevelNames();

// The mask of a level name from kCpuLevels; nothing for an unknown name.
std::optional<std::uint32_t> ParseCpuLevel(std::string_view name);

// The flags this machine has, detected on the first call (thread-safe).
std::uint32_t DetectedCpuFlags();

// Limits CpuFlags() for the whole process (default: every flag). Tools and
// tests call it once at start-up from their --cpu option.
void SetCpuMask(std::uint32_t mask);

// Detected flags limited by the process mask.
std::uint32_t CpuFlags();

// Detected flags limited by the process mask and by mask.
inline std::uint32_t CpuFlagsMasked(std::uint32_t mask) { return CpuFlags() & mask; }

// The levels of kCpuLevels whose every flag this machine has (always starts
// with "ref"), ignoring the process mask: what checkers and tests walk.
std::span<const CpuLevel> AvailableCpuLevels();

}  // namespace common
