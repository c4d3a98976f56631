/*
 * Checks clamping at and beyond its limits, and a right shift that rounds to nearest.
 */
#include "common/int_math.h"

#include <gtest/gtest.h>

namespace {

TEST(IntMath, ClampKeepsValuesInsideAndPinsTheOthers) {
  EXPECT_EQ(common::Clamp(5, 0, 10), 5);
  EXPECT_EQ(common::Clamp(-3, 0, 10), 0);
  EXPECT_EQ(common::Clamp(11, 0, 10), 10);
  EXPECT_EQ(common::Clamp(-129, -128, 127), -128);
}

TEST(IntMath, ClampToByteCoversTheWholeRangeAroundTheByte) {
  for (int v = -600; v <= 600; ++v) {
    const int expected = v < 0 ? 0 : (v > 255 ? 255 : v);
    ASSERT_EQ(common::ClampToByte(v), expected) << v;
  }
}

TEST(IntMath, RoundShiftRoundsHalfUpIncludingNegatives) {
  struct Case {
    int value, shift, expected;
  };
  // Expected values follow adding half the divisor and shifting down: -6 by 2 gives (-6 + 2) >> 2
  // = -1, and -7 gives -5 >> 2 = -2. Shift 0 has no half to add and returns the value unchanged.
  constexpr Case kCases[] = {{5, 0, 5}, {3, 1, 2}, {2, 1, 1}, {1, 1, 1},   {-1, 1, 0},  {-2, 1, -1},   {-3, 1, -1},
                             {7, 2, 2}, {6, 2, 2}, {5, 2, 1}, {-6, 2, -1}, {-7, 2, -2}, {1023, 10, 1}, {511, 10, 0}};
  for (const Case& c : kCases)
    EXPECT_EQ(common::RoundShift(c.value, c.shift), c.expected) << c.value << ">>" << c.shift;
}

}  // namespace
