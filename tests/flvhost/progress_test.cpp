/*
 * Checks the text of a progress line and what a bar writes to its stream. RenderProgress is tested
 * as plain text, and ProgressBar through a temporary file that is read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress.h"

namespace flvhost {
namespace {

TEST(RenderProgress, FillsBarInProportion) {
  // The count is padded to the width of the total and the percentage to three digits, so the line
  // keeps its length while it is redrawn.
  EXPECT_EQ(RenderProgress("frames", 0, 10, 10), "frames [..........]  0/10   0%");
  EXPECT_EQ(RenderProgress("frames", 5, 10, 10), "frames [#####.....]  5/10  50%");
  EXPECT_EQ(RenderProgress("frames", 10, 10, 10), "frames [##########] 10/10 100%");
}

TEST(RenderProgress, ClampsOutOfRangeCounts) {
  EXPECT_EQ(RenderProgress("x", 20, 10, 4), "x [####] 10/10 100%");
  EXPECT_EQ(RenderProgress("x", -3, 10, 4), "x [....]  0/10   0%");
  // A total of 0 is shown as 1, which avoids a division by zero.
  EXPECT_EQ(RenderProgress("x", 0, 0, 4), "x [....] 0/1   0%");
}

std::string Captured(bool enabled) {
  std::FILE* file = std::tmpfile();
  {
    // The bar is destroyed before the file is read, so anything it writes at its end is captured
    // too.
    ProgressBar bar(file, enabled, "t", 3);
    for (int i = 1; i <= 3; ++i) bar.Update(i);
  }
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(ProgressBar, DisabledBarWritesNothing) { EXPECT_EQ(Captured(false), ""); }

TEST(ProgressBar, EnabledBarRedrawsInPlaceAndEndsTheLine) {
  const std::string text = Captured(true);
  EXPECT_EQ(text.front(), '\r');
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("3/3 100%"), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

}  // namespace
}  // namespace flvhost
