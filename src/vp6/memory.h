#pragma once
// 32-byte-aligned allocation of decoder buffers. Answers null when memory is
// exhausted; never throws.
#include <cstddef>
#include <cstring>
#include <new>

namespace vp6 {

inline constexpr std::size_t kBufferAlignment = 32;

inline void* AllocateAligned(std::size_t size) {
    return ::operator new(size == 0 ? 1 : size, std::align_val_t{kBufferAlignment}, std::nothrow);
}

inline void* AllocateAlignedZeroed(std::size_t size) {
    void* p = AllocateAligned(size);
    if (p) std::memset(p, 0, size == 0 ? 1 : size);
    return p;
}

inline void FreeAligned(void* p) {
    if (p) ::operator delete(p, std::align_val_t{kBufferAlignment});
}

}  // namespace vp6
