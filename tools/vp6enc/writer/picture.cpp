/*
 * Generates repeatable test pictures and scenes, fits pictures to macroblock sizes and measures
 * how far two pictures differ. The generators start from a black picture with neutral chroma and
 * paint over it; most scenes view an unbounded procedural world through a window and draw objects
 * on top. Random-looking detail comes from hashing positions with the seed, so content depends on
 * the arguments alone and frames can be made singly and in any order. Scene chroma uses half the
 * luma offsets, which keeps colour and brightness moving together.
 */
#include "vp6enc/writer/picture.h"

#include <algorithm>
#include <cmath>

namespace vp6writer {

// The size of v is read from u, which works because u is declared, and so initialised, before v.
Picture::Picture(int w, int h)
    : width(w),
      height(h),
      y(static_cast<size_t>(w) * static_cast<size_t>(h), 0),
      u(static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2), 128),
      v(u.size(), 128) {}

namespace {

// Coordinates past the input are clamped to its last row or column, so the input must have at
// least one pixel in each direction.
void PadPlane(const std::vector<uint8_t>& in, int w, int h, std::vector<uint8_t>& out, int ow, int oh) {
  out.assign(static_cast<size_t>(ow) * static_cast<size_t>(oh), 0);
  for (int row = 0; row < oh; ++row) {
    const int sy = std::min(row, h - 1);
    for (int col = 0; col < ow; ++col) {
      const int sx = std::min(col, w - 1);
      out[static_cast<size_t>(row) * static_cast<size_t>(ow) + static_cast<size_t>(col)] =
          in[static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)];
    }
  }
}

// Mixes the bits so that neighbouring positions give unrelated values. Unsigned arithmetic wraps
// by definition, so the result is the same everywhere.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A smooth but detailed texture over an unbounded plane, so that windows into
// it at any offset are well defined (pans and vectors past the picture edge).
int WorldLuma(int x, int y, uint32_t seed) {
  const double fx = x, fy = y;
  double v = 128 + 50 * std::sin(fx * 0.045 + seed) * std::cos(fy * 0.038) + 30 * std::sin((fx + fy) * 0.11) +
             12 * std::cos(fx * 0.31 - fy * 0.17);
  // Sparse sharp squares for strong edges that motion search can lock on to.
  const int cx = (x >= 0 ? x : x - 23) / 24, cy = (y >= 0 ? y : y - 23) / 24;
  // About one cell in eight is brightened. The waves alone stay within 36..220, so only these
  // squares can reach the upper clamp.
  if ((Hash(static_cast<uint32_t>(cx) * 73856093U ^ static_cast<uint32_t>(cy) * 19349663U ^ seed) & 7) == 0) v += 60;
  return Clamp255(static_cast<int>(v));
}

// The plane number shifts the phase of both waves, so U and V show different content. The sum
// stays within 63..193.
int WorldChroma(int x, int y, int plane, uint32_t seed) {
  const double fx = x, fy = y;
  return Clamp255(static_cast<int>(128 + 40 * std::sin(fx * 0.05 + plane + seed) + 25 * std::cos(fy * 0.07 - plane)));
}

// Draws the window whose top-left corner lies at (ox, oy) in the world. Chroma has half the
// resolution, so its offset is halved as well; at odd offsets the halving truncates and chroma
// lags luma by half a chroma pixel.
void FillWorld(Picture& p, int ox, int oy, uint32_t seed) {
  for (int row = 0; row < p.height; ++row)
    for (int col = 0; col < p.width; ++col) p.Y(col, row) = static_cast<uint8_t>(WorldLuma(col + ox, row + oy, seed));
  const int cw = p.chromaWidth();
  for (int row = 0; row < p.chromaHeight(); ++row)
    for (int col = 0; col < cw; ++col) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(cw) + static_cast<size_t>(col);
      p.u[i] = static_cast<uint8_t>(WorldChroma(col + ox / 2, row + oy / 2, 0, seed));
      p.v[i] = static_cast<uint8_t>(WorldChroma(col + ox / 2, row + oy / 2, 1, seed));
    }
}

// Clips the rectangle to the picture, so it may lie partly or wholly outside; in the latter case
// nothing is drawn. The stripes are counted from the rectangle's own corner, even if that corner
// is cut off, and therefore travel with the object.
void FillRect(Picture& p, int x0, int y0, int w, int h, int luma, int cu, int cv) {
  for (int row = std::max(0, y0); row < std::min(p.height, y0 + h); ++row)
    for (int col = std::max(0, x0); col < std::min(p.width, x0 + w); ++col) {
      // A diagonal stripe texture so the object has detail to match.
      p.Y(col, row) = Clamp255(luma + (((col - x0) + (row - y0)) % 8 < 4 ? 25 : -25));
    }
  const int cw = p.chromaWidth();
  for (int row = std::max(0, y0 / 2); row < std::min(p.chromaHeight(), (y0 + h) / 2); ++row)
    for (int col = std::max(0, x0 / 2); col < std::min(cw, (x0 + w) / 2); ++col) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(cw) + static_cast<size_t>(col);
      p.u[i] = static_cast<uint8_t>(cu);
      p.v[i] = static_cast<uint8_t>(cv);
    }
}

// Changes luma only; chroma under the disc keeps the background's colour. The radius must be above
// zero for anything to be drawn.
void FillDisc(Picture& p, double cx, double cy, double radius, int luma) {
  for (int row = 0; row < p.height; ++row)
    for (int col = 0; col < p.width; ++col) {
      const double dx = col - cx, dy = row - cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < radius) {
        // Rings scaled with the radius, so zooming changes the texture's scale.
        const double ring = std::cos(d / radius * 12.0);
        p.Y(col, row) = Clamp255(static_cast<int>(luma + 50 * ring));
      }
    }
}

}  // namespace

Picture PadToMacroblocks(const Picture& in) {
  Picture out;
  // The size must be set before the chroma planes are padded, because chromaWidth() and
  // chromaHeight() derive from it. A width of 17 becomes 32 and its 9 chroma columns become 16,
  // while multiples of 16 stay as they are.
  out.width = (in.width + 15) & ~15;
  out.height = (in.height + 15) & ~15;
  PadPlane(in.y, in.width, in.height, out.y, out.width, out.height);
  PadPlane(in.u, in.chromaWidth(), in.chromaHeight(), out.u, out.chromaWidth(), out.chromaHeight());
  PadPlane(in.v, in.chromaWidth(), in.chromaHeight(), out.v, out.chromaWidth(), out.chromaHeight());
  return out;
}

// The requested size must not exceed the input's, since reads are not clamped here.
Picture Crop(const Picture& in, int width, int height) {
  Picture out(width, height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) out.Y(col, row) = in.Y(col, row);
  for (int row = 0; row < out.chromaHeight(); ++row)
    for (int col = 0; col < out.chromaWidth(); ++col) {
      const size_t o = static_cast<size_t>(row) * static_cast<size_t>(out.chromaWidth()) + static_cast<size_t>(col);
      // Input and output rows have different lengths, so each picture needs its own index.
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(in.chromaWidth()) + static_cast<size_t>(col);
      out.u[o] = in.u[i];
      out.v[o] = in.v[i];
    }
  return out;
}

double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  // Identical planes would divide by zero, hence the fixed value, which empty planes get too. For
  // comparison, an error of 1 in every sample gives about 48.1 dB.
  if (sum == 0 || count == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

// Only the sample counts are matched, not the dimensions, so the figure has a meaning only for
// pictures of the same shape.
double LumaPsnr(const Picture& a, const Picture& b) {
  return PlanePsnr(a.y.data(), b.y.data(), std::min(a.y.size(), b.y.size()));
}

// Squared errors are pooled before the logarithm is taken, so this is not the mean of three plane
// values. Luma has about four times the samples of one chroma plane and weighs accordingly.
double Psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  size_t count = 0;
  auto add = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(x[i]) - static_cast<double>(y[i]);
      sum += d * d;
    }
    count += n;
  };
  add(a.y, b.y);
  add(a.u, b.u);
  add(a.v, b.v);
  if (sum == 0 || count == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

const char* PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::Gradient: return "gradient";
    case Pattern::Edges: return "edges";
    case Pattern::Noise: return "noise";
    case Pattern::Text: return "text";
    case Pattern::Mixed: return "mixed";
  }
  return "?";
}

Picture MakePattern(Pattern pattern, int width, int height, uint32_t seed) {
  Picture p(width, height);
  const int cw = p.chromaWidth(), ch = p.chromaHeight();
  // Fills both chroma planes from two functions of the chroma column and row; results are clamped,
  // so the functions may overshoot.
  auto chroma = [&](auto fu, auto fv) {
    for (int row = 0; row < ch; ++row)
      for (int col = 0; col < cw; ++col) {
        const size_t i = static_cast<size_t>(row) * static_cast<size_t>(cw) + static_cast<size_t>(col);
        p.u[i] = Clamp255(fu(col, row));
        p.v[i] = Clamp255(fv(col, row));
      }
  };
  switch (pattern) {
    case Pattern::Gradient:
      // Luma runs from 16 at the top left to 246 at the bottom right. The max with 1 avoids
      // dividing by zero when a side is one pixel long.
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
          p.Y(col, row) = Clamp255(16 + (col * 200) / std::max(1, width - 1) + (row * 30) / std::max(1, height - 1));
      chroma([&](int c, int) { return 64 + (c * 128) / std::max(1, cw - 1); },
             [&](int, int r) { return 200 - (r * 128) / std::max(1, ch - 1); });
      break;
    case Pattern::Edges:
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
          const bool a = ((col / 12) + (row / 12)) & 1;
          const bool diag = (col + 2 * row) % 37 < 5;
          p.Y(col, row) = static_cast<uint8_t>(diag ? 250 : (a ? 200 : 40));
        }
      chroma([&](int c, int) { return ((c / 6) & 1) ? 90 : 170; },
             [&](int, int r) { return ((r / 6) & 1) ? 80 : 180; });
      break;
    case Pattern::Noise:
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
          p.Y(col, row) =
              static_cast<uint8_t>(Hash(static_cast<uint32_t>(row * width + col) * 2654435761U + seed) & 0xff);
      // Different seed multipliers keep U and V from being copies of each other.
      chroma([&](int c, int r) { return static_cast<int>(Hash(static_cast<uint32_t>(r * cw + c) + seed * 7) & 0xff); },
             [&](int c, int r) {
               return static_cast<int>(Hash(static_cast<uint32_t>(r * cw + c) + seed * 13 + 99) & 0xff);
             });
      break;
    case Pattern::Text:
      // Dark glyph-like strokes on a light page: 6 x 9 cells with random stroke bits.
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
          // A cell spans 6 columns and 10 rows. Strokes use the first 5 columns and 8 rows, which
          // leaves gaps between letters and lines.
          const int cellX = col / 6, cellY = row / 10;
          const int gx = col % 6, gy = row % 10;
          // The hash depends on the cell and not on the pixel, so all pixels of a cell agree on
          // its six stroke bits: three vertical and three horizontal.
          const uint32_t glyph = Hash(static_cast<uint32_t>(cellX * 977 + cellY * 131) + seed);
          bool ink = false;
          if (gx < 5 && gy < 8) {
            const bool vert = (gx == 0 && (glyph & 1)) || (gx == 4 && (glyph & 2)) || (gx == 2 && (glyph & 4));
            const bool horz = (gy == 0 && (glyph & 8)) || (gy == 3 && (glyph & 16)) || (gy == 7 && (glyph & 32));
            ink = vert || horz;
          }
          p.Y(col, row) = static_cast<uint8_t>(ink ? 30 : 225);
        }
      chroma([](int, int) { return 128; }, [](int, int) { return 128; });
      break;
    case Pattern::Mixed: {
      // The recursion is one level deep, as none of these four patterns asks for Mixed again.
      Picture g = MakePattern(Pattern::Gradient, width, height, seed);
      Picture e = MakePattern(Pattern::Edges, width, height, seed);
      Picture t = MakePattern(Pattern::Text, width, height, seed);
      Picture n = MakePattern(Pattern::Noise, width, height, seed);
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
          // Quadrants: gradient top left, edges top right, text bottom left, noise bottom right.
          // Chroma is not split this way: U comes whole from the gradient and V from the edges.
          const int q = (col * 2 >= width ? 1 : 0) + (row * 2 >= height ? 2 : 0);
          const Picture& s = q == 0 ? g : q == 1 ? e : q == 2 ? t : n;
          p.Y(col, row) = s.Y(col, row);
        }
      p.u = g.u;
      p.v = e.v;
      break;
    }
  }
  return p;
}

const char* MotionName(Motion motion) {
  switch (motion) {
    case Motion::Pan: return "pan";
    case Motion::MovingObject: return "moving-object";
    case Motion::Zoom: return "zoom";
    case Motion::SceneCut: return "scene-cut";
    case Motion::Still: return "still";
  }
  return "?";
}

// Depends on the frame number and not on earlier calls. Frame numbers are expected to start at 0.
Picture MakeScene(Motion motion, int width, int height, int frame, uint32_t seed) {
  Picture p(width, height);
  switch (motion) {
    case Motion::Pan: {
      // Diagonal pan with a speed that changes, so vectors vary (quarter-pel included).
      const int ox = frame * 3 + (frame * frame) / 8;
      const int oy = frame * 2 - (frame / 3);
      FillWorld(p, ox, oy, seed);
      break;
    }
    case Motion::MovingObject: {
      FillWorld(p, 0, 0, seed);
      // The remainder applies to frame * 5 only, so the object wraps to column 8 after crossing
      // the width.
      const int x = 8 + frame * 5 % std::max(1, width);
      const int y = height / 3 + static_cast<int>(10 * std::sin(frame * 0.3));
      FillRect(p, x, y, std::min(48, width / 2), std::min(40, height / 2), 60, 90, 200);
      // The second object moves left by 3 pixels per frame and finally leaves the picture; at
      // width 176 it is gone from frame 56 on.
      const int x2 = width - 40 - frame * 3;
      FillRect(p, x2, height / 2 + frame % 7, 32, 32, 200, 200, 60);
      break;
    }
    case Motion::Zoom: {
      FillWorld(p, frame, 0, seed);
      // The radius swings between 0.08 and 0.32 of the shorter side, with a floor of 4 pixels for
      // tiny pictures.
      const double radius = std::min(width, height) * (0.2 + 0.12 * std::sin(frame * 0.25));
      FillDisc(p, width / 2.0, height / 2.0, std::max(4.0, radius), 120);
      break;
    }
    case Motion::SceneCut: {
      // Frames 0..9 scene A, 10..19 scene B, 20.. scene A again (slightly moved).
      const bool sceneB = (frame / 10) % 2 == 1;
      if (sceneB) {
        p = MakePattern(Pattern::Edges, width, height, seed);
        FillRect(p, frame * 2, 10, 32, 32, 128, 60, 60);
      } else {
        // The offset restarts with each block of ten frames, so frame 20 repeats frame 0 exactly
        // and an older reference can match it.
        FillWorld(p, frame % 10, 0, seed + 5);
      }
      break;
    }
    case Motion::Still: FillWorld(p, 0, 0, seed); break;
  }
  return p;
}

Picture MakeAlphaScene(int width, int height, int frame) {
  Picture p(width, height);
  const double cx = width * 0.5 + width * 0.25 * std::sin(frame * 0.2);
  const double cy = height * 0.5;
  const double r = std::min(width, height) * 0.35;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const double d = std::sqrt((col - cx) * (col - cx) + (row - cy) * (row - cy));
      // Opaque inside, transparent outside, a soft ramp at the rim.
      p.Y(col, row) = Clamp255(static_cast<int>((r - d) * 16 + 128));
    }
  return p;
}

}  // namespace vp6writer
