/*
 * Allocates blocks of several sizes to check their alignment and zero fill, and checks rounding up
 * to a multiple, exact multiples included.
 */
#include "common/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(AlignedMemory, BlocksStartOnTheBufferAlignmentAndZeroedOnesAreZero) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{4097}}) {
    // Size 0 must still yield a non-null, aligned block that can be freed like the others.
    auto* block = static_cast<std::uint8_t*>(common::AllocateAlignedZeroed(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % common::kBufferAlignment, 0u);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
    common::FreeAligned(block);
  }
  common::FreeAligned(nullptr);
}

TEST(AlignedMemory, AlignUpRoundsToTheNextMultiple) {
  EXPECT_EQ(common::AlignUp(0, 16), 0u);
  EXPECT_EQ(common::AlignUp(1, 16), 16u);
  EXPECT_EQ(common::AlignUp(16, 16), 16u);
  EXPECT_EQ(common::AlignUp(17, 32), 32u);
}

}  // namespace
