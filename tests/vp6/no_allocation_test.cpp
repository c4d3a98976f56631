// Decoding and getting frames allocate nothing: every global allocation of
// this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "test_decoder.h"

namespace {
std::atomic<long> gAllocations{0};

// Out of line, so that the compiler never pairs an inlined malloc with the
// free of an operator delete and warns about a mismatch that is not there.
[[gnu::noinline]] void* Allocate(std::size_t size, std::size_t alignment) {
  ++gAllocations;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // Over-aligned blocks by hand (not every C library has aligned_alloc): the block from
  // malloc is kept just before the aligned address, where Free finds it.
  void* raw = std::malloc(size + alignment + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void** aligned = reinterpret_cast<void**>((start + alignment - 1) / alignment * alignment);
  aligned[-1] = raw;
  return aligned;
}

[[gnu::noinline]] void Free(void* p, std::size_t alignment) {
  if (p == nullptr) return;
  std::free(alignment <= alignof(std::max_align_t) ? p : static_cast<void**>(p)[-1]);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = Allocate(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p, 0); }
void operator delete[](void* p) noexcept { Free(p, 0); }
void operator delete(void* p, std::size_t) noexcept { Free(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { Free(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { Free(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { Free(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { Free(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { Free(p, static_cast<std::size_t>(a)); }

namespace {

using namespace vp6;

TEST(NoAllocation, DecodingAndGettingFramesAllocateNothing) {
  vp6test::DecoderPtr d(CreateDecoder());
  ASSERT_TRUE(d);
  vp6test::KeyHeaderFields f;
  const std::vector<std::uint8_t> key = vp6test::KeyFramePayload(f);
  f.useHuffman = 1;
  const std::vector<std::uint8_t> huffmanKey = vp6test::KeyFramePayload(f);
  vp6test::BoolEncoder e;
  const std::vector<std::uint8_t> inter = vp6test::Concatenate(vp6test::InterFrameHeader({}, 3, 8, e), e);
  // The first key frame re-dimensions (allocation is allowed there).
  ASSERT_EQ(DecodePayload(d.get(), key.data(), static_cast<std::uint32_t>(key.size())), vp6::Vp6Result::Ok);
  ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);

  const long before = gAllocations.load();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(DecodePayload(d.get(), key.data(), static_cast<std::uint32_t>(key.size())), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
    ASSERT_EQ(DecodePayload(d.get(), inter.data(), static_cast<std::uint32_t>(inter.size())), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 160, 144), vp6::Vp6Result::Ok);
    ASSERT_EQ(DecodePayload(d.get(), huffmanKey.data(), static_cast<std::uint32_t>(huffmanKey.size())),
              vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
  }
  EXPECT_EQ(gAllocations.load() - before, 0);

  // The counter does see the decoder's own allocations.
  const long beforeCreate = gAllocations.load();
  vp6test::DecoderPtr other(CreateDecoder());
  EXPECT_GT(gAllocations.load() - beforeCreate, 5);
}

}  // namespace
