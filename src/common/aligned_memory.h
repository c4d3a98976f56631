#pragma once
// Aligned allocation of decoder buffers, suitable for the widest SIMD loads.
// Answers null when memory is exhausted; never throws.
#include <cstddef>
#include <cstring>
#include <new>

namespace common {

inline constexpr std::size_t kBufferAlignment = 64;

inline void* AllocateAligned(std::size_t size) {
  return ::operator new (size == 0 ? 1 : size, std::align_val_t{kBufferAlignment}, std::nothrow);
}

inline void* AllocateAlignedZeroed(std::size_t size) {
  void* p = AllocateAligned(size);
  if (p) std::memset(p, 0, size == 0 ? 1 : size);
  return p;
}

inline void FreeAligned(void* p) {
  if (p) ::operator delete (p, std::align_val_t{kBufferAlignment});
}

// Rounds size up to a multiple of alignment (a power of two).
constexpr std::size_t AlignUp(std::size_t size, std::size_t alignment) {
  return (size + alignment - 1) & ~(alignment - 1);
}

}  // namespace common
