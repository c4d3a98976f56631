/*
 * Builds a contact sheet in memory in steps that share one SheetLayout. PlanSheet turns the counts
 * and the picture size into cell and sheet measures, NewSheet allocates the canvas from them, and
 * PlaceThumbnail derives each cell's position from the same numbers. The layout passed to
 * PlaceThumbnail must therefore be the one the sheet was made with. EvenlySpacedFrames chooses
 * which frames to show, and ResizeArea fits pictures that do not yet have the cell's size.
 */
#include "contact_sheet.h"

#include <algorithm>

#include "bitmap_font.h"

namespace flvhost {
namespace {

constexpr Rgba kBackground{32, 32, 32, 255};
constexpr Rgba kLabelColour{235, 235, 235, 255};

// Checkerboard shade behind transparent thumbnail pixels.
std::uint8_t CheckerShade(int x, int y) { return ((x / 8 + y / 8) & 1) != 0 ? 150 : 100; }

}  // namespace

SheetLayout PlanSheet(int count, int columns, int sourceWidth, int sourceHeight, int thumbWidth) {
  SheetLayout layout;
  // At least one cell is planned even for a count of 0, which also keeps the upper bound of the
  // clamp below from falling under its lower bound.
  count = std::max(count, 1);
  layout.columns = std::clamp(columns, 1, count);
  // Rounds up so that a partly filled last row gets its space: 10 thumbnails in 4 columns give (10
  // + 3) / 4 = 3 rows.
  layout.rows = (count + layout.columns - 1) / layout.columns;
  layout.thumbWidth = std::max(thumbWidth, 1);
  const double aspect = sourceWidth > 0 ? static_cast<double>(sourceHeight) / sourceWidth : 1.0;
  layout.thumbHeight = std::max(1, static_cast<int>(layout.thumbWidth * aspect + 0.5));
  layout.labelScale = layout.thumbWidth >= 240 ? 2 : 1;
  layout.margin = 8;
  layout.labelHeight = TextHeight(layout.labelScale) + 6;
  layout.sheetWidth = layout.margin + layout.columns * (layout.thumbWidth + layout.margin);
  layout.sheetHeight = layout.margin + layout.rows * (layout.thumbHeight + layout.labelHeight + layout.margin);
  return layout;
}

std::vector<std::int64_t> EvenlySpacedFrames(std::int64_t frameCount, int count) {
  std::vector<std::int64_t> frames;
  if (frameCount <= 0 || count <= 0) return frames;
  // No more indices than frames, so the step is at least 1 and no frame repeats. With 100 frames
  // and a count of 4 the result is 0, 33, 66, 99.
  const std::int64_t n = std::min<std::int64_t>(count, frameCount);
  // A single index would make the divisor n - 1 below zero.
  if (n == 1) return {0};
  for (std::int64_t k = 0; k < n; ++k) frames.push_back(k * (frameCount - 1) / (n - 1));
  return frames;
}

Image ResizeArea(const Image& source, int width, int height) {
  Image target(width, height, source.channels);
  const int c = source.channels;
  for (int ty = 0; ty < height; ++ty) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(ty) * source.height / height);
    // When enlarging, the start and end can fall on the same source row; forcing one row keeps the
    // area from being 0. From 2 rows to 4, target row 0 covers 0 to 0, widened to 0 to 1.
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(ty + 1) * source.height / height));
    for (int tx = 0; tx < width; ++tx) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(tx) * source.width / width);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(tx + 1) * source.width / width));
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int ch = 0; ch < c; ++ch) sum[ch] += source.At(x, y)[ch];
      const auto area = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
      // Adding half the area rounds to nearest: a sum of 5 over 2 pixels gives 3.
      for (int ch = 0; ch < c; ++ch) target.At(tx, ty)[ch] = static_cast<std::uint8_t>((sum[ch] + area / 2) / area);
    }
  }
  return target;
}

Image NewSheet(const SheetLayout& layout) {
  Image sheet(layout.sheetWidth, layout.sheetHeight, 3);
  FillRect(sheet, 0, 0, sheet.width, sheet.height, kBackground);
  return sheet;
}

void PlaceThumbnail(Image& sheet, const SheetLayout& layout, int slot, const Image& thumbnail,
                    const std::string& label) {
  const Image scaled = thumbnail.width == layout.thumbWidth && thumbnail.height == layout.thumbHeight
                           ? thumbnail
                           : ResizeArea(thumbnail, layout.thumbWidth, layout.thumbHeight);
  const int column = slot % layout.columns;
  const int row = slot / layout.columns;
  const int left = layout.margin + column * (layout.thumbWidth + layout.margin);
  const int top = layout.margin + row * (layout.thumbHeight + layout.labelHeight + layout.margin);
  for (int y = 0; y < scaled.height && top + y < sheet.height; ++y) {
    for (int x = 0; x < scaled.width && left + x < sheet.width; ++x) {
      const std::uint8_t* s = scaled.At(x, y);
      std::uint8_t* d = sheet.At(left + x, top + y);
      if (scaled.channels == 4) {
        const unsigned a = s[3];
        const unsigned back = CheckerShade(x, y);
        // Premultiplied "over": the colour already carries its alpha; the background shows through the rest.
        for (int ch = 0; ch < 3; ++ch) {
          // With alpha 128, colour 100 and shade 150 this is 100 + 75 = 175. The cap below catches
          // colours larger than their alpha, which would otherwise wrap around.
          const unsigned value = s[ch] + (back * (255 - a) + 127) / 255;
          d[ch] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
        }
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  }
  const int textWidth = TextWidth(label, layout.labelScale);
  // A label wider than its thumbnail gets a start left of the cell: 120 pixels under a 100 pixel
  // thumbnail start 10 pixels further left.
  const int textLeft = left + (layout.thumbWidth - textWidth) / 2;
  const int textTop = top + layout.thumbHeight + (layout.labelHeight - TextHeight(layout.labelScale)) / 2;
  DrawText(sheet, textLeft, textTop, label, layout.labelScale, kLabelColour);
}

}  // namespace flvhost
