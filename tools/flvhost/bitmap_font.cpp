/*
 * Draws text from glyphs written as character art and packed into bit rows at compile time.
 * DrawText looks up each character with FindGlyph and paints its set pixels as scaled squares
 * through FillRect, which does all the clipping.
 */
#include "bitmap_font.h"

#include <algorithm>

namespace flvhost {
namespace {

// Source form of a glyph, read only by BuildTable.
struct GlyphArt {
  char c;
  const char* rows[kGlyphHeight];
};

// Each row is five characters, '#' for a set pixel.
constexpr GlyphArt kArt[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
};

struct GlyphTable {
  std::array<std::array<std::uint8_t, kGlyphHeight>, 128> glyphs{};
  // Tells a blank glyph from a missing one: the space has all-zero rows too, yet must not be drawn
  // as a box.
  std::array<bool, 128> present{};
};

// Packs the art into a table indexed by character code, so a lookup needs no search. An art
// character beyond code 127 would index outside the arrays and fail to compile.
constexpr GlyphTable BuildTable() {
  GlyphTable table{};
  for (const GlyphArt& art : kArt) {
    const auto index = static_cast<unsigned char>(art.c);
    for (int row = 0; row < kGlyphHeight; ++row) {
      std::uint8_t bits = 0;
      for (int col = 0; col < kGlyphWidth; ++col)
        if (art.rows[row][col] == '#') bits = static_cast<std::uint8_t>(bits | (0x10 >> col));
      // The leftmost column is 0x10, so ".###." becomes 0x08 + 0x04 + 0x02 = 0x0E.
      table.glyphs[index][static_cast<std::size_t>(row)] = bits;
    }
    table.present[index] = true;
  }
  return table;
}

constexpr GlyphTable kTable = BuildTable();

// Drawn for characters without a glyph.
constexpr std::array<std::uint8_t, kGlyphHeight> kBox = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

}  // namespace

const std::array<std::uint8_t, kGlyphHeight>* FindGlyph(char c) {
  const auto index = static_cast<unsigned char>(c);
  // The unsigned index turns negative char values into 128 and above, which the first test rejects
  // before the array is read. The bytes of a multi-byte UTF-8 character therefore each count as
  // missing.
  if (index >= 128 || !kTable.present[index]) return nullptr;
  return &kTable.glyphs[index];
}

int TextWidth(std::string_view text, int scale) {
  if (text.empty()) return 0;
  // The blank column after the last character is left out: four characters at scale 2 take (4 * 6
  // - 1) * 2 = 46 pixels.
  return (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

void FillRect(Image& image, int x, int y, int w, int h, Rgba colour) {
  // Clipping the corners first keeps every At call inside the image. With x = -2 and w = 5,
  // columns 0 to 2 are filled; a rectangle wholly outside leaves the loops empty.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image.width), y1 = std::min(y + h, image.height);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      std::uint8_t* p = image.At(px, py);
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      // Alpha is stored, not blended: the colour replaces the pixel, and images without a fourth
      // channel ignore it.
      if (image.channels == 4) p[3] = colour.a;
    }
  }
}

// Only set bits are painted, so the background shows through between the strokes. There is no line
// breaking; a newline is drawn as a box.
void DrawText(Image& image, int x, int y, std::string_view text, int scale, Rgba colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto* glyph = FindGlyph(text[i]);
    const auto& rows = glyph != nullptr ? *glyph : kBox;
    const int gx = x + static_cast<int>(i) * kGlyphAdvance * scale;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < kGlyphWidth; ++col)
        if (rows[static_cast<std::size_t>(row)] & (0x10 >> col))
          FillRect(image, gx + col * scale, y + row * scale, scale, scale, colour);
  }
}

}  // namespace flvhost
