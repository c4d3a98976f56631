/*
 * Checks the glyph lookup, text measuring and text drawing of the bitmap font by drawing onto
 * small blank images and counting lit pixels. Expected counts follow from a glyph cell of 5
 * columns by 7 rows, multiplied by the scale.
 */
#include <gtest/gtest.h>

#include "bitmap_font.h"

namespace flvhost {
namespace {

// Looks at the first channel only and does no clipping of its own, so the rectangle must lie
// inside the image.
int CountSet(const Image& image, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += image.At(x, y)[0] == 255 ? 1 : 0;
  return n;
}

TEST(BitmapFont, HasGlyphsForEveryCharacterOfATimeLabel) {
  for (char c : std::string("0123456789:.- ")) EXPECT_NE(FindGlyph(c), nullptr) << c;
  EXPECT_EQ(FindGlyph('Q'), nullptr);
}

TEST(BitmapFont, DigitsAreDistinct) {
  for (char a = '0'; a <= '9'; ++a)
    for (char b = static_cast<char>(a + 1); b <= '9'; ++b) EXPECT_NE(*FindGlyph(a), *FindGlyph(b)) << a << b;
}

TEST(BitmapFont, OneDrawnAtScaleTwoHasItsStemAndFoot) {
  Image image(20, 20, 3);
  DrawText(image, 2, 3, "1", 2, {255, 255, 255, 255});
  // The stem is column 2 of the glyph: pixels x 6..7 from row 0 to row 6.
  for (int y = 3; y < 3 + 14; ++y) EXPECT_EQ(image.At(6, y)[0], 255) << y;
  // The foot ".###." is row 6: columns 1..3 → x 4..9, y 15..16.
  EXPECT_EQ(CountSet(image, 4, 15, 6, 2), 12);
  // Nothing outside the 10 × 14 cell.
  EXPECT_EQ(CountSet(image, 0, 0, 20, 3), 0);
  EXPECT_EQ(CountSet(image, 12, 0, 8, 20), 0);
}

TEST(BitmapFont, TextWidthCountsOneBlankColumnBetweenCharacters) {
  EXPECT_EQ(TextWidth("", 1), 0);
  EXPECT_EQ(TextWidth("0", 1), 5);
  // Four glyphs of 5 columns plus three gaps give 23; the gaps scale too, hence 69 at scale 3.
  EXPECT_EQ(TextWidth("0:00", 1), 23);
  EXPECT_EQ(TextWidth("0:00", 3), 69);
}

TEST(BitmapFont, DrawingPastTheEdgeIsClipped) {
  Image image(4, 4, 4);
  // At -3 only the first glyph's last two columns reach the image, at x 0 and 1.
  DrawText(image, -3, -3, "888", 1, {255, 0, 0, 255});
  DrawText(image, 2, 2, "888", 3, {255, 0, 0, 255});
  EXPECT_GT(CountSet(image, 0, 0, 4, 4), 0);
}

TEST(BitmapFont, UnknownCharacterIsAHollowBox) {
  Image image(7, 9, 3);
  DrawText(image, 1, 1, "?", 1, {255, 255, 255, 255});
  // Top and bottom rows of 5, plus two sides of the 5 rows between them.
  EXPECT_EQ(CountSet(image, 1, 1, 5, 7), 5 + 5 + 2 * 5);
  EXPECT_EQ(image.At(3, 4)[0], 0);
}

}  // namespace
}  // namespace flvhost
