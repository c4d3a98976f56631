/*
 * Checks the reading of times typed as seconds, M:S or H:M:S, and the printing of seconds in that
 * form.
 */
#include <gtest/gtest.h>

#include "time_text.h"

namespace flvhost {
namespace {

TEST(ParseTime, AcceptsSecondsMinutesAndHours) {
  const struct {
    const char* text;
    double seconds;
  } cases[] = {{"0", 0}, {"12.5", 12.5}, {"3s", 3}, {"1:02.5", 62.5}, {"1:02:03.25", 3723.25}, {"0:00:01", 1}};
  for (const auto& c : cases) {
    // For example, "1:02:03.25" is 3600 + 2 × 60 + 3.25 = 3723.25 seconds.
    const auto t = ParseTime(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*t, c.seconds) << c.text;
  }
}

TEST(ParseTime, RejectsMalformedTimes) {
  // Seconds after a colon must stay below 60, a fraction may stand only in the last field, and
  // 1e400 is too large for a double.
  for (const char* text : {"", "abc", "-1", "1:", ":5", "1:60", "1.5:00", "1:2:3:4", "1e400", "nan"})
    EXPECT_FALSE(ParseTime(text).has_value()) << text;
}

TEST(FormatTime, PrintsMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(FormatTime(0), "0:00.000");
  EXPECT_EQ(FormatTime(3.4), "0:03.400");
  // 62.0625 lies exactly between two milliseconds and is rounded up.
  EXPECT_EQ(FormatTime(62.0625), "1:02.063");
  EXPECT_EQ(FormatTime(3723.25), "1:02:03.250");
  EXPECT_EQ(FormatTime(-1), "0:00.000");
}

}  // namespace
}  // namespace flvhost
