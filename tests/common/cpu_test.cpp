/*
 * Checks the table of CPU levels, the parsing of their names, and the flags reported for this
 * processor. Levels are cumulative masks that start from a reference level with no flags. A
 * process-wide mask can narrow the detected flags, and a further mask can be given per query.
 */
#include "common/cpu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cpu, EveryLevelNameParsesToItsMaskAndUnknownNamesDoNot) {
  for (const common::CpuLevel& level : common::kCpuLevels) {
    EXPECT_EQ(common::ParseCpuLevel(level.name), level.mask) << level.name;
    EXPECT_NE(std::string(common::CpuLevelNames()).find(level.name), std::string::npos) << level.name;
  }
  EXPECT_EQ(common::ParseCpuLevel("ref"), 0u);
  EXPECT_FALSE(common::ParseCpuLevel("").has_value());
  // Names are case-sensitive.
  EXPECT_FALSE(common::ParseCpuLevel("SSE2").has_value());
  EXPECT_FALSE(common::ParseCpuLevel("neon").has_value());
}

TEST(Cpu, EachLevelIncludesTheOnesBeforeIt) {
  for (std::size_t i = 1; i < std::size(common::kCpuLevels); ++i) {
    const std::uint32_t previous = common::kCpuLevels[i - 1].mask;
    const std::uint32_t current = common::kCpuLevels[i].mask;
    EXPECT_EQ(current & previous, previous) << common::kCpuLevels[i].name;
    EXPECT_NE(current, previous) << common::kCpuLevels[i].name;
  }
}

TEST(Cpu, AvailableLevelsStartWithReferenceAndOnlyNameDetectedFlags) {
  const auto levels = common::AvailableCpuLevels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front().name, "ref");
  for (const common::CpuLevel& level : levels) {
    // A level is offered only if all of its flags were detected, not just some.
    EXPECT_EQ(level.mask & common::DetectedCpuFlags(), level.mask) << level.name;
  }
#if defined(__x86_64__)
  EXPECT_NE(common::DetectedCpuFlags() & common::kCpuSse2, 0u);  // part of the 64-bit base
#endif
}

TEST(Cpu, ProcessMaskLimitsTheFlagsAndCanBeLifted) {
  const std::uint32_t detected = common::DetectedCpuFlags();
  common::SetCpuMask(0);
  EXPECT_EQ(common::CpuFlags(), 0u);
  common::SetCpuMask(common::kCpuSse2);
  EXPECT_EQ(common::CpuFlags(), detected & common::kCpuSse2);
  EXPECT_EQ(common::CpuFlagsMasked(0), 0u);
  // The mask is shared by the whole process, so it is lifted again here; otherwise later tests in
  // this program would run with SSE2 at most.
  common::SetCpuMask(common::kCpuAllFlags);
  EXPECT_EQ(common::CpuFlags(), detected);
  EXPECT_EQ(common::CpuFlagsMasked(common::kCpuAvx2), detected & common::kCpuAvx2);
}

}  // namespace
