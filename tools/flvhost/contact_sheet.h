#pragma once
// Contact sheets: a grid of evenly spaced thumbnails, each with its time printed underneath.
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace flvhost {

struct SheetLayout {
  int columns = 0;
  int rows = 0;
  int thumbWidth = 0;
  int thumbHeight = 0;
  int margin = 0;       // around the sheet and between cells
  int labelHeight = 0;  // below each thumbnail
  int labelScale = 1;
  int sheetWidth = 0;
  int sheetHeight = 0;
};

// Lays out `count` thumbnails of a picture of sourceWidth × sourceHeight in `columns` columns, each
// thumbWidth pixels wide (the height keeps the picture's aspect ratio, at least 1 pixel).
SheetLayout PlanSheet(int count, int columns, int sourceWidth, int sourceHeight, int thumbWidth);

// `count` frame indices spread evenly over [0, frameCount): the first and the last frame included
// when count > 1. Fewer are answered when the file has fewer frames.
std::vector<std::int64_t> EvenlySpacedFrames(std::int64_t frameCount, int count);

// Scales by averaging the source pixels each target pixel covers (box filter); channels are kept
// (premultiplied pixels average correctly, straight ones would let transparent colours bleed in).
Image ResizeArea(const Image& source, int width, int height);

// A sheet of the layout's size filled with the background colour, RGB.
Image NewSheet(const SheetLayout& layout);

// Draws thumbnail number `slot` (row-major) and its label centred below it. The thumbnail is scaled to the
// layout's size first when it has another size; an RGBA thumbnail holds premultiplied alpha (as the
// plug-in delivers it) and is composed over a checkerboard so that its transparent parts show.
void PlaceThumbnail(Image& sheet, const SheetLayout& layout, int slot, const Image& thumbnail,
                    const std::string& label);

}  // namespace flvhost
