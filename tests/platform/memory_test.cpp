/*
 * Tests the block functions for allocation, resizing and disposal, including failures forced
 * through a hook. A forced failure is used up by the next allocation, so each test consumes its
 * own and leaves none for later tests.
 */
#include "platform/memory.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(MemoryBlocks, NewResizeDisposeKeepContents) {
  char* block = ZtNewPtr(8);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcdefgh", 8);
  // Takes the address of the pointer because the block may move when it grows.
  ASSERT_TRUE(ZtSetPtrSize(&block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
  // Touches the last byte to show that the full new size is usable.
  block[4095] = 'z';
  ASSERT_TRUE(ZtSetPtrSize(&block, 3));
  EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
  ZtDisposePtr(block);
  ZtDisposePtr(nullptr);
}

TEST(MemoryBlocks, ZeroSizeGivesABlock) {
  char* block = ZtNewPtr(0);
  // Even size 0 gives a real block, so null can only mean failure.
  EXPECT_NE(block, nullptr);
  ZtDisposePtr(block);
}

TEST(MemoryBlocks, FailedNewAnswersNull) {
  platform::testing::FailNextBlockAllocations(1);
  EXPECT_EQ(ZtNewPtr(16), nullptr);
  char* block = ZtNewPtr(16);  // only one failure was asked for
  EXPECT_NE(block, nullptr);
  ZtDisposePtr(block);
}

TEST(MemoryBlocks, FailedResizeKeepsTheOriginalBlockAndItsContents) {
  char* block = ZtNewPtr(6);
  ASSERT_NE(block, nullptr);
  // Six bytes include the terminating zero that the string comparison below relies on.
  std::memcpy(block, "12345", 6);
  char* const original = block;
  platform::testing::FailNextBlockAllocations(1);
  EXPECT_FALSE(ZtSetPtrSize(&block, 1u << 20));
  EXPECT_EQ(block, original);  // nothing lost: the caller still holds (and frees) it
  EXPECT_STREQ(block, "12345");
  // A null address is answered with false, not dereferenced.
  EXPECT_FALSE(ZtSetPtrSize(nullptr, 8));
  ZtDisposePtr(block);
}
