#pragma once
// A tiny 5×7 bitmap font for the labels of contact sheets: digits, a few punctuation marks and the letters
// of time and frame labels. Characters without a glyph are drawn as a hollow box.
#include <array>
#include <cstdint>
#include <string_view>

#include "image.h"

namespace flvhost {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;  // one blank column between characters

// The glyph of c: seven rows, bit 4 is the leftmost pixel. nullptr when c has none.
const std::array<std::uint8_t, kGlyphHeight>* FindGlyph(char c);

// Width and height in pixels of text drawn at the given scale (each font pixel is scale × scale).
int TextWidth(std::string_view text, int scale);
constexpr int TextHeight(int scale) { return kGlyphHeight * scale; }

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Draws text with its top-left corner at (x, y); pixels outside the image are skipped.
void DrawText(Image& image, int x, int y, std::string_view text, int scale, Rgba colour);

// Fills a rectangle, clipped to the image.
void FillRect(Image& image, int x, int y, int w, int h, Rgba colour);

}  // namespace flvhost
