#pragma once
// Host memory blocks, as the host's memory library offers them.
#include <cstdint>

extern "C" {

// A new block of size bytes, or null.
char* ZtNewPtr(std::uint32_t size);
// Resizes the block held in *block, keeping its contents up to the smaller size. On success
// *block holds the resized block and the answer is true; on failure *block still holds the
// original, unchanged block (nothing is lost or leaked) and the answer is false.
[[nodiscard]] bool ZtSetPtrSize(char** block, std::uint32_t size);
// Frees a block from ZtNewPtr or ZtSetPtrSize; null is ignored.
void ZtDisposePtr(char* block);
}

namespace platform::testing {
// Makes the next `count` block allocations fail (tests only).
void FailNextBlockAllocations(int count);
}  // namespace platform::testing
