/*
 * Checks how a contact sheet is built: a layout is planned from the thumbnail count and picture
 * size, frames are picked evenly, and pictures are shrunk and composed onto the sheet with their
 * labels. The layout from PlanSheet goes to both NewSheet and PlaceThumbnail, so the expected
 * pixel positions are computed from its fields instead of fixed numbers.
 */
#include <gtest/gtest.h>

#include "bitmap_font.h"
#include "contact_sheet.h"

namespace flvhost {
namespace {

TEST(PlanSheet, GridHoldsEveryThumbnailWithItsLabel) {
  const SheetLayout layout = PlanSheet(10, 4, 640, 368, 160);
  EXPECT_EQ(layout.columns, 4);
  EXPECT_EQ(layout.rows, 3);
  EXPECT_EQ(layout.thumbWidth, 160);
  // The height keeps the picture's proportions: 368 × 160 / 640 = 92.
  EXPECT_EQ(layout.thumbHeight, 92);
  // One margin leads and one follows each column, so neighbouring thumbnails share a single
  // margin.
  EXPECT_EQ(layout.sheetWidth, layout.margin + 4 * (160 + layout.margin));
  EXPECT_EQ(layout.sheetHeight, layout.margin + 3 * (92 + layout.labelHeight + layout.margin));
  EXPECT_GE(layout.labelHeight, TextHeight(layout.labelScale));
}

TEST(PlanSheet, FewerThumbnailsThanColumnsUseOneShortRow) {
  const SheetLayout layout = PlanSheet(2, 6, 100, 100, 50);
  EXPECT_EQ(layout.columns, 2);
  EXPECT_EQ(layout.rows, 1);
}

TEST(EvenlySpacedFrames, CoversFirstToLast) {
  // Positions are i × 299 / 3 rounded down: 99.67 becomes 99 and 199.33 becomes 199, while both
  // ends are hit exactly.
  EXPECT_EQ(EvenlySpacedFrames(300, 4), (std::vector<std::int64_t>{0, 99, 199, 299}));
  // A single frame has no spacing to divide by; the answer is the first frame.
  EXPECT_EQ(EvenlySpacedFrames(300, 1), (std::vector<std::int64_t>{0}));
  // Asking for more frames than exist gives each frame once, without repeats.
  EXPECT_EQ(EvenlySpacedFrames(3, 8), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(EvenlySpacedFrames(0, 8).empty());
}

TEST(ResizeArea, AveragesTheCoveredPixels) {
  Image source(4, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.At(x, y)[0] = static_cast<std::uint8_t>(x * 40 + y * 100);
  const Image half = ResizeArea(source, 2, 1);
  // (0 + 40 + 100 + 140) / 4 and (80 + 120 + 180 + 220) / 4.
  EXPECT_EQ(half.At(0, 0)[0], 70);
  EXPECT_EQ(half.At(1, 0)[0], 150);
  // Resizing to the same size must return the pixels unchanged.
  const Image same = ResizeArea(source, 4, 2);
  EXPECT_EQ(same.pixels, source.pixels);
}

TEST(PlaceThumbnail, DrawsPictureInItsCellAndLabelBelow) {
  const SheetLayout layout = PlanSheet(4, 2, 64, 32, 32);
  Image sheet = NewSheet(layout);
  Image red(64, 32, 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) red.At(x, y)[0] = 200;
  // Slots count row by row from 0, so with two columns slot 3 is the second column of the second
  // row.
  PlaceThumbnail(sheet, layout, 3, red, "0:01.000");
  const int left = layout.margin + (layout.thumbWidth + layout.margin);
  const int top = layout.margin + (layout.thumbHeight + layout.labelHeight + layout.margin);
  EXPECT_EQ(sheet.At(left, top)[0], 200);
  EXPECT_EQ(sheet.At(left + layout.thumbWidth - 1, top + layout.thumbHeight - 1)[0], 200);
  EXPECT_NE(sheet.At(left - 1, top)[0], 200);
  // Slot 0 stays background.
  EXPECT_EQ(sheet.At(layout.margin, layout.margin)[0], sheet.At(0, 0)[0]);
  // Label pixels appear in the label band below the thumbnail.
  int lit = 0;
  // The search reaches one margin to either side because eight characters are at least 47 pixels
  // wide, more than the 32-pixel thumbnail. The threshold of 200 leaves out the picture's own red
  // value.
  for (int y = top + layout.thumbHeight; y < top + layout.thumbHeight + layout.labelHeight; ++y)
    for (int x = left - layout.margin; x < left + layout.thumbWidth + layout.margin && x < sheet.width; ++x)
      lit += sheet.At(x, y)[0] > 200 ? 1 : 0;
  EXPECT_GT(lit, 20);
}

TEST(PlaceThumbnail, TransparentPixelsShowTheCheckerboard) {
  const SheetLayout layout = PlanSheet(1, 1, 16, 16, 16);
  Image sheet = NewSheet(layout);
  Image clear(16, 16, 4);  // all zero: fully transparent
  PlaceThumbnail(sheet, layout, 0, clear, "");
  const int m = layout.margin;
  // Eight pixels apart lies in the neighbouring checkerboard cell, so the shades must differ.
  EXPECT_NE(sheet.At(m, m)[0], sheet.At(m + 8, m)[0]);
  EXPECT_GT(sheet.At(m, m)[0], 50);
}

TEST(PlaceThumbnail, PremultipliedPixelsComposeWithoutADarkFringe) {
  const SheetLayout layout = PlanSheet(1, 1, 16, 16, 16);
  Image sheet = NewSheet(layout);
  Image thumb(16, 16, 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = thumb.At(x, y);
      const std::uint8_t a = x < 8 ? 255 : 128;  // left half opaque white, right half white at half alpha
      p[0] = p[1] = p[2] = p[3] = a;             // premultiplied white: colour = alpha
    }
  PlaceThumbnail(sheet, layout, 0, thumb, "");
  const int m = layout.margin;
  EXPECT_EQ(sheet.At(m, m)[0], 255);
  // Half-transparent white over the checkerboard's second cell (shade 150): 128 + 150 × 127 / 255, lighter
  // than the shade itself (multiplying the colour by alpha once more would give a darker 139).
  EXPECT_EQ(sheet.At(m + 8, m)[0], 128 + (150 * 127 + 127) / 255);
}

}  // namespace
}  // namespace flvhost
