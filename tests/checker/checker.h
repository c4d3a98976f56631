// The routine checker: at every CPU level the machine has, each routine-table
// entry that level replaces (relative to the level below it) against its
// reference, on random (fixed seed) and extreme inputs, with guard bytes
// around every output buffer, and optional timings (--timings).
//
// Adding a routine takes a few lines:
//   VP6_DSP_CHECKED(myEntry);                       // counts it as covered
//   TEST_P(DspCheck, MyEntry) {
//     DSP_CHECK_SKIP_UNLESS_REPLACED("myEntry");    // nothing to check at this level otherwise
//     dspcheck::Rng rng(seed);
//     dspcheck::Guarded<uint8_t> outRef(n), outFast(n);
//     ... call Ref().myEntry and Fast().myEntry on equal inputs ...
//     VP6_EXPECT_SAME(outRef, outFast);             // contents and guards
//     dspcheck::Time("myEntry", [&] { Ref().myEntry(...); }, [&] { Fast().myEntry(...); });
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "common/cpu.h"
#include "picture/bgra_routines.h"
#include "vp6/dsp_table.h"

namespace dspcheck {

// The reference tables and those of the level under test.
const vp6::DspTable& Ref();
const vp6::DspTable& Fast();
const picture::BgraRoutines& PictureRef();
const picture::BgraRoutines& PictureFast();
std::string_view LevelName();

// Whether the level under test replaces the entry (by its name in the checker's list, such as
// "copyAdd" or "inverseTransform[4]") or any of several.
bool LevelReplaces(std::string_view entry);
bool LevelReplacesAny(std::initializer_list<std::string_view> entries);

// Every check runs once per CPU level above the reference one.
class DspCheck : public ::testing::TestWithParam<common::CpuLevel> {
 protected:
  void SetUp() override;
};

#define DSP_CHECK_SKIP_UNLESS_REPLACED(...)         \
  if (!::dspcheck::LevelReplacesAny({__VA_ARGS__})) \
  GTEST_SKIP() << "the " << ::dspcheck::LevelName() << " level replaces none of " #__VA_ARGS__

// Counts a table entry as covered by a check; returns true for static use.
bool RegisterChecked(const char* entry);
#define VP6_DSP_CHECKED(entry) [[maybe_unused]] static const bool kChecked_##entry = ::dspcheck::RegisterChecked(#entry)

// Deterministic random source.
class Rng {
 public:
  explicit Rng(uint32_t seed) : engine_(seed) {}
  // Uniform in [lo, hi].
  int32_t Range(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(engine_); }
  bool OneIn(int32_t n) { return Range(0, n - 1) == 0; }
  uint8_t Byte() { return static_cast<uint8_t>(Range(0, 255)); }
  // A pixel that is extreme (0 or 255) now and then.
  uint8_t Pixel() { return OneIn(8) ? (OneIn(2) ? 0 : 255) : Byte(); }
  // A 16-bit value from a mix of small, medium, full-range and extreme values.
  int16_t Int16() {
    switch (Range(0, 5)) {
      case 0: return static_cast<int16_t>(Range(-8, 8));
      case 1: return static_cast<int16_t>(Range(-300, 300));
      case 2: return static_cast<int16_t>(Range(-2200, 2200));
      case 3: return OneIn(2) ? int16_t{-32768} : int16_t{32767};
      default: return static_cast<int16_t>(Range(-32768, 32767));
    }
  }

 private:
  std::mt19937 engine_;
};

// An array of count elements, 64-byte aligned, with guard bytes on both sides.
template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kPattern = 0xA5;

  explicit Guarded(size_t count) : count_(count), storage_(new uint8_t[Bytes() + 2 * kGuard + 64]) {
    const auto raw = reinterpret_cast<uintptr_t>(storage_.get()) + kGuard;
    begin_ = reinterpret_cast<uint8_t*>((raw + 63) & ~uintptr_t{63});
    std::memset(storage_.get(), kPattern, Bytes() + 2 * kGuard + 64);
  }
  T* data() { return reinterpret_cast<T*>(begin_); }
  const T* data() const { return reinterpret_cast<const T*>(begin_); }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return count_; }
  size_t Bytes() const { return count_ * sizeof(T); }
  void CopyFrom(const Guarded& other) { std::memcpy(begin_, other.begin_, Bytes()); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (begin_[-1 - static_cast<std::ptrdiff_t>(i)] != kPattern || begin_[Bytes() + i] != kPattern) return false;
    }
    return true;
  }

 private:
  size_t count_;
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* begin_ = nullptr;
};

template <typename T>
::testing::AssertionResult Same(const Guarded<T>& ref, const Guarded<T>& fast) {
  if (!ref.GuardsIntact()) return ::testing::AssertionFailure() << "reference wrote outside its buffer";
  if (!fast.GuardsIntact()) return ::testing::AssertionFailure() << LevelName() << " routine wrote outside its buffer";
  for (size_t i = 0; i < ref.size(); ++i) {
    if (std::memcmp(&ref.data()[i], &fast.data()[i], sizeof(T)) != 0) {
      return ::testing::AssertionFailure() << "first difference at element " << i << ": reference " << +ref.data()[i]
                                           << ", " << LevelName() << " " << +fast.data()[i];
    }
  }
  return ::testing::AssertionSuccess();
}
#define VP6_EXPECT_SAME(ref, fast) ASSERT_TRUE(::dspcheck::Same(ref, fast))

// With --timings: runs each routine call many times and prints ns per call.
bool TimingsEnabled();
void Time(const std::string& name, const std::function<void()>& ref, const std::function<void()>& fast);

}  // namespace dspcheck
