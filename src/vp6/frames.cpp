// Frame buffers and the rotation of the reference frames.
#include "vp6/frames.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/aligned_memory.h"

namespace vp6 {

namespace {

// Every read that the vector limits allow stays inside the allocation: blocks
// of the top row up to 94 pixels left of the picture with a prediction window
// two rows and columns further out reach up to 48 bytes before the buffer;
// blocks of the bottom row reach about ten rows past the last border row.
std::size_t FrontMargin(std::int32_t lumaStride) {
  return (static_cast<std::size_t>(2 * lumaStride + 64) + 31) & ~std::size_t{31};
}
std::size_t BackMargin(std::int32_t lumaStride) { return static_cast<std::size_t>(16 * lumaStride + 64); }

// Sets the `count` bytes at p to v: 16 bytes at a time from the end down, the
// last piece overlapping the one before when count is not a multiple of 16. The
// fixed-size pieces are stored in place, where a library call per border
// (two a row) costs more than the stores.
inline void FillBorder(std::uint8_t* p, std::uint8_t v, std::int32_t count) {
  if (count < 16) {
    std::memset(p, v, static_cast<std::size_t>(count));
    return;
  }
  for (std::int32_t at = count - 16; at > 0; at -= 16) std::memset(p + at, v, 16);
  std::memset(p, v, 16);
}

void ExtendPlane(std::uint8_t* plane, std::int32_t width, std::int32_t height, std::int32_t stride,
                 std::int32_t border) {
  if (width <= 0 || height <= 0) return;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = plane + y * stride;
    FillBorder(row - border, row[0], border);
    FillBorder(row + width, row[width - 1], border);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(stride);
  const std::uint8_t* first = plane - border;
  const std::uint8_t* last = plane + (height - 1) * stride - border;
  for (std::int32_t y = 1; y <= border; ++y) {
    std::memcpy(plane - y * stride - border, first, rowBytes);
    std::memcpy(plane + (height - 1 + y) * stride - border, last, rowBytes);
  }
}

void CopyPlane(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* destination,
               std::int32_t destinationStride, std::int32_t width, std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(destination + y * destinationStride, source + y * sourceStride, static_cast<std::size_t>(width));
}

}  // namespace

int ReleaseFrameBuffer(YuvFrame* frame) {
  if (!frame) return -1;
  common::FreeAligned(frame->allocation);
  frame->allocation = nullptr;
  frame->allocationSize = 0;
  frame->buffer = nullptr;
  frame->lumaPlane = frame->uPlane = frame->vPlane = nullptr;
  return 0;
}

int AllocateFrame(YuvFrame* frame, std::int32_t width, std::int32_t height, std::int32_t border, bool lumaOnly) {
  if (!frame) return -2;
  ReleaseFrameBuffer(frame);
  frame->width = width;
  frame->height = height;
  frame->border = border;
  frame->chromaWidth = width / 2;
  frame->chromaHeight = height / 2;
  frame->lumaStride = (width + 2 * border + 15) & ~15;
  frame->chromaStride = (width / 2 + border + 15) & ~15;
  const std::size_t lumaSize =
      static_cast<std::size_t>(height + 2 * border) * static_cast<std::size_t>(frame->lumaStride);
  const std::size_t chromaSize =
      static_cast<std::size_t>(height / 2 + border) * static_cast<std::size_t>(frame->chromaStride);
  const std::size_t pixelBytes =
      static_cast<std::size_t>(frame->lumaStride) + lumaSize + (lumaOnly ? 0 : 2 * chromaSize);
  const std::size_t front = FrontMargin(frame->lumaStride);
  const std::size_t total = front + pixelBytes + BackMargin(frame->lumaStride);
  // Cleared so that a frame cut short by a bad vector shows defined pixels.
  auto* allocation = static_cast<std::uint8_t*>(common::AllocateAlignedZeroed(total));
  if (!allocation) return -1;
  frame->allocation = allocation;
  frame->allocationSize = total;
  frame->buffer = allocation + front;
  frame->lumaPlane = frame->buffer + frame->lumaStride * border + border;
  if (lumaOnly) {
    frame->uPlane = frame->vPlane = nullptr;
  } else {
    frame->uPlane =
        frame->buffer + lumaSize + static_cast<std::size_t>(frame->chromaStride) * (border / 2) + border / 2;
    frame->vPlane = frame->uPlane + chromaSize;
  }
  return 0;
}

YuvFrame* CreateFrame(std::int32_t width, std::int32_t height, bool lumaOnly) {
  auto* frame = new (std::nothrow) YuvFrame{};
  if (!frame) return nullptr;
  if (AllocateFrame(frame, width, height, kFrameBorder, lumaOnly) != 0) {
    delete frame;
    return nullptr;
  }
  return frame;
}

void DestroyFrame(YuvFrame* frame) {
  if (!frame) return;
  ReleaseFrameBuffer(frame);
  delete frame;
}

void ExtendBorders(YuvFrame& frame, bool lumaOnly) {
  if (!frame.lumaPlane) return;
  ExtendPlane(frame.lumaPlane, frame.width, frame.height, frame.lumaStride, frame.border);
  if (lumaOnly || !frame.uPlane) return;
  ExtendPlane(frame.uPlane, frame.chromaWidth, frame.chromaHeight, frame.chromaStride, frame.border / 2);
  ExtendPlane(frame.vPlane, frame.chromaWidth, frame.chromaHeight, frame.chromaStride, frame.border / 2);
}

void CopyFrame(const YuvFrame& source, YuvFrame& destination, bool lumaOnly) {
  if (!source.lumaPlane || !destination.lumaPlane) return;
  CopyPlane(source.lumaPlane, source.lumaStride, destination.lumaPlane, destination.lumaStride, source.width,
            source.height);
  if (!lumaOnly && source.uPlane && destination.uPlane) {
    CopyPlane(source.uPlane, source.chromaStride, destination.uPlane, destination.chromaStride, source.width / 2,
              source.height / 2);
    CopyPlane(source.vPlane, source.chromaStride, destination.vPlane, destination.chromaStride, source.width / 2,
              source.height / 2);
  }
  ExtendBorders(destination, lumaOnly);
}

void UpdateReferences(Vp6DecoderState& state) {
  std::swap(state.previousFrame, state.currentFrame);
  std::swap(state.previousBuffer, state.currentBuffer);
  const bool lumaOnly = state.lumaOnly != 0;
  ExtendBorders(*state.previousFrame, lumaOnly);
  if (!state.isInterFrame || state.goldenRefresh) CopyFrame(*state.previousFrame, *state.goldenFrame, lumaOnly);
  state.outputFrame = state.previousFrame;
}

void SetAsideFrame(Vp6DecoderState& state, YuvFrame* frame) {
  if (!frame) return;
  frame->nextAwaitingRelease = state.awaitingRelease;
  state.awaitingRelease = frame;
}

void ReleaseFramesAwaitingRelease(Vp6DecoderState& state) {
  YuvFrame* frame = state.awaitingRelease;
  state.awaitingRelease = nullptr;
  while (frame) {
    YuvFrame* next = frame->nextAwaitingRelease;
    DestroyFrame(frame);
    frame = next;
  }
}

}  // namespace vp6
