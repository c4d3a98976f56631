#pragma once
// Frame buffers: allocation with borders, border extension, copies and the
// rotation of the reference frames after each decoded frame.
#include <cstdint>

#include "vp6/decoder_state.h"
#include "vp6/yuv_frame.h"

namespace vp6 {

inline constexpr std::int32_t kFrameBorder = 48;

// 0; -1 when the buffer cannot be allocated (the frame then has none); -2 without a frame.
int AllocateFrame(YuvFrame* frame, std::int32_t width, std::int32_t height, std::int32_t border, bool lumaOnly);
// 0, or -1 without a frame.
int ReleaseFrameBuffer(YuvFrame* frame);
void ExtendBorders(YuvFrame& frame, bool lumaOnly);
void CopyFrame(const YuvFrame& source, YuvFrame& destination, bool lumaOnly);

// Allocates a zeroed frame record with a buffer; null when memory is exhausted.
YuvFrame* CreateFrame(std::int32_t width, std::int32_t height, bool lumaOnly);
// Releases a frame record and its buffer (accepts null).
void DestroyFrame(YuvFrame* frame);

// Swaps previous and current, extends the new previous frame's borders and
// copies it to golden on key frames and golden-refresh frames.
void UpdateReferences(Vp6DecoderState& state);

// Hands a frame to the list released at the next GetFrame (accepts null).
void SetAsideFrame(Vp6DecoderState& state, YuvFrame* frame);
void ReleaseFramesAwaitingRelease(Vp6DecoderState& state);

}  // namespace vp6
