// 8-bit 4:2:0 pictures for the test-stream writer: the container, edge
// replication to macroblock size, PSNR, and synthetic test pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp6writer {

// A tightly packed 4:2:0 picture; chroma planes are ((width + 1) / 2) x ((height + 1) / 2).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;

  Picture() = default;
  Picture(int w, int h);
  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }
  uint8_t& Y(int x, int yy) { return y[static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  uint8_t Y(int x, int yy) const {
    return y[static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Pads to the next multiple of 16 in both directions by repeating the last column and row.
Picture PadToMacroblocks(const Picture& picture);
// The top-left width x height part of a picture.
Picture Crop(const Picture& picture, int width, int height);

// Peak signal-to-noise ratio in dB over a plane pair (99 when identical).
double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t count);
// PSNR over all three planes together.
double Psnr(const Picture& a, const Picture& b);
double LumaPsnr(const Picture& a, const Picture& b);

// Still synthetic pictures.
enum class Pattern { Gradient, Edges, Noise, Text, Mixed };
Picture MakePattern(Pattern pattern, int width, int height, uint32_t seed = 1);
const char* PatternName(Pattern pattern);

// Moving synthetic scenes, one picture per frame index.
enum class Motion {
  Pan,           // a textured world seen through a window moving a few pixels per frame
  MovingObject,  // objects moving over a still textured background
  Zoom,          // an object growing and shrinking over a slow pan
  SceneCut,      // scene A, cut to scene B, cut back to scene A (golden-frame material)
  Still,         // the same picture every frame
};
Picture MakeScene(Motion motion, int width, int height, int frame, uint32_t seed = 1);
const char* MotionName(Motion motion);

// An alpha plane for picture-with-alpha pairs (returned as luma; chroma flat 128).
Picture MakeAlphaScene(int width, int height, int frame);

}  // namespace vp6writer
