// Memory exhaustion: every allocation the decoder makes can fail, one at a time. Creation then
// gives no instance, a re-dimensioning key frame is rejected with the old buffers kept, and
// every path gives back exactly what it took (live blocks are counted).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "test_decoder.h"

namespace {
// Live blocks of the non-throwing allocation functions, which are the ones the decoder uses
// (the test framework's own blocks, made with the throwing ones, are not counted).
std::atomic<long> gLive{0};
// Counts down the non-throwing allocations; the one that reaches 0 fails.
std::atomic<long> gFailCountdown{-1};

bool FailThisOne() {
  const long left = gFailCountdown.load();
  if (left < 0) return false;
  gFailCountdown = left - 1;
  return left == 0;
}

// Every block carries a 16-byte header just before the address handed out: the block from
// malloc and whether it is counted.
struct Header {
  void* raw;
  bool counted;
};
static_assert(sizeof(Header) <= 16);

void* Allocate(std::size_t size, std::size_t alignment, bool counted) {
  if (alignment < 16) alignment = 16;
  void* raw = std::malloc(size + alignment + 16);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + 16;
  auto* aligned = reinterpret_cast<unsigned char*>((start + alignment - 1) / alignment * alignment);
  *reinterpret_cast<Header*>(aligned - 16) = Header{raw, counted};
  if (counted) ++gLive;
  return aligned;
}

void Free(void* p) {
  if (p == nullptr) return;
  const Header header = *reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - 16);
  if (header.counted) --gLive;
  std::free(header.raw);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = Allocate(size, alignment, false)) return p;
  throw std::bad_alloc();
}

void* AllocateOrFail(std::size_t size, std::size_t alignment) {
  return FailThisOne() ? nullptr : Allocate(size, alignment, true);
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrFail(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrFail(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrFail(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrFail(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }

namespace {

using namespace vp6;

vp6::Vp6Result Decode(Vp6Decoder* d, const std::vector<std::uint8_t>& p) {
  return DecodePayload(d, p.data(), static_cast<std::uint32_t>(p.size()));
}

// The first creation fills the process-wide tables; later ones allocate only for themselves.
void FillProcessTables() { DestroyDecoder(CreateDecoder()); }

TEST(AllocationFailure, EveryFailingAllocationOfCreationGivesNoInstanceAndLeaksNothing) {
  FillProcessTables();
  const long live = gLive.load();
  int failures = 0;
  for (long n = 0;; ++n) {
    gFailCountdown = n;
    Vp6Decoder* d = CreateDecoder();
    gFailCountdown = -1;
    if (d != nullptr) {
      DestroyDecoder(d);
      EXPECT_EQ(gLive.load(), live);
      break;
    }
    ++failures;
    EXPECT_EQ(gLive.load(), live) << "allocation " << n << " failed";
  }
  EXPECT_GE(failures, 3);  // instance, state, converter at least
}

TEST(AllocationFailure, FailedRedimensioningRejectsTheKeyFrameAndKeepsTheOldBuffers) {
  FillProcessTables();
  const long live = gLive.load();
  const std::vector<std::uint8_t> small = vp6test::KeyFramePayloadOfSize(9, 11);
  const std::vector<std::uint8_t> large = vp6test::KeyFramePayloadOfSize(15, 20);
  int failures = 0;
  {
    vp6test::DecoderPtr d(CreateDecoder());
    ASSERT_TRUE(d);
    ASSERT_EQ(Decode(d.get(), small), vp6::Vp6Result::Ok);
    ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
    const long decoderLive = gLive.load();
    for (long n = 0;; ++n) {
      gFailCountdown = n;
      const vp6::Vp6Result result = Decode(d.get(), large);
      gFailCountdown = -1;
      const Vp6DecoderState& s = *DecoderState(d.get());
      if (result == vp6::Vp6Result::Ok) {
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(GetFrame(d.get(), nullptr, 320, 240), vp6::Vp6Result::Ok);
        break;
      }
      ++failures;
      SCOPED_TRACE(testing::Message() << "allocation " << n << " failed");
      EXPECT_EQ(result, vp6::Vp6Result::PayloadRejected);
      EXPECT_EQ(gLive.load(), decoderLive);
      EXPECT_EQ(s.width, 176);
      EXPECT_EQ(s.height, 144);
      EXPECT_EQ(s.blocksAcross, 22);
      EXPECT_EQ(s.previousFrame->width, 176);
      EXPECT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::PayloadRejected);
      // The old size still decodes.
      ASSERT_EQ(Decode(d.get(), small), vp6::Vp6Result::Ok);
      ASSERT_EQ(GetFrame(d.get(), nullptr, 176, 144), vp6::Vp6Result::Ok);
      EXPECT_EQ(LastOutputPlanes(d.get()).width, 176);
    }
  }
  EXPECT_GE(failures, 10);  // maps, contexts, three frames, the post-processing set
  EXPECT_EQ(gLive.load(), live);
}

TEST(AllocationFailure, FailedProbeOfANewSizeReportsRejection) {
  FillProcessTables();
  const std::vector<std::uint8_t> key = vp6test::KeyFramePayloadOfSize(9, 11);
  vp6test::DecoderPtr d(CreateDecoder());
  ASSERT_TRUE(d);
  std::int32_t w = -1, h = -1;
  gFailCountdown = 0;
  const vp6::Vp6Result result = ProbeDimensions(d.get(), key.data(), static_cast<std::uint32_t>(key.size()), &w, &h);
  gFailCountdown = -1;
  EXPECT_EQ(result, vp6::Vp6Result::ProbeRejected);
  EXPECT_EQ(DecoderState(d.get())->width, 0);
  ASSERT_EQ(ProbeDimensions(d.get(), key.data(), static_cast<std::uint32_t>(key.size()), &w, &h), vp6::Vp6Result::Ok);
  EXPECT_EQ(w, 176);
  EXPECT_EQ(h, 144);
}

}  // namespace
