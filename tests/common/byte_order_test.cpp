/*
 * Checks that 2-, 3- and 4-byte fields put the first byte highest and that bytes above 0x7F do not
 * sign-extend.
 */
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteOrder, ReadsBigEndianFieldsOfEachWidth) {
  const std::uint8_t bytes[] = {0xFE, 0x01, 0x80, 0x7F, 0x00};
  EXPECT_EQ(common::ReadBe16(bytes), 0xFE01u);
  EXPECT_EQ(common::ReadBe24(bytes), 0xFE0180u);
  EXPECT_EQ(common::ReadBe32(bytes), 0xFE01807Fu);
  EXPECT_EQ(common::ReadBe32(bytes + 1), 0x01807F00u);
}

}  // namespace
