#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> g_failuresToInject{0};

bool InjectFailure() {
  int pending = g_failuresToInject.load(std::memory_order_relaxed);
  while (pending > 0) {
    if (g_failuresToInject.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}
}  // namespace

extern "C" {

char* ZtNewPtr(std::uint32_t size) {
  if (InjectFailure()) return nullptr;
  // A zero-byte request still answers a distinct block.
  return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
}

bool ZtSetPtrSize(char** block, std::uint32_t size) {
  if (block == nullptr) return false;
  if (InjectFailure()) return false;
  void* resized = std::realloc(*block, size == 0 ? 1 : size);
  if (resized == nullptr) return false;  // realloc left the original block in place
  *block = static_cast<char*>(resized);
  return true;
}

void ZtDisposePtr(char* block) { std::free(block); }

}  // extern "C"

namespace platform::testing {
void FailNextBlockAllocations(int count) { g_failuresToInject.store(count); }
}  // namespace platform::testing
