#pragma once
// A decoded 8-bit 4:2:0 picture in one 32-byte-aligned buffer with a 48-pixel
// luma border (24 chroma), or luma only for the alpha decoder.
#include <cstddef>
#include <cstdint>

namespace vp6 {

struct YuvFrame {
  std::int32_t width;         // luma width in pixels
  std::int32_t height;        // luma height in pixels
  std::int32_t lumaStride;    // (width + 2 * border + 15) & ~15
  std::int32_t chromaWidth;   // width / 2
  std::int32_t chromaHeight;  // height / 2
  std::int32_t chromaStride;  // (width / 2 + border + 15) & ~15
  std::uint8_t* lumaPlane;    // first picture pixel of Y
  std::uint8_t* uPlane;       // first picture pixel of U; null in a luma-only frame
  std::uint8_t* vPlane;       // first picture pixel of V; null in a luma-only frame
  std::uint8_t* buffer;       // base of the luma region, aligned to 32; block offsets count from here
  std::int32_t border;        // 48 for every frame of this decoder

  // Allocation behind `buffer`: a safety margin in front of and behind the
  // planes keeps every prediction read that the vector limits allow inside
  // allocated memory (their pixel values are never relied on).
  std::uint8_t* allocation;
  std::size_t allocationSize;
  YuvFrame* nextAwaitingRelease;  // link in the state's list of frames awaiting release
};

}  // namespace vp6
