#pragma once
// Post-processing of a decoded picture into the decoder's separate post-processed frame, and the
// timing rule that chooses its level. The reference frames are only read.
#include <cstdint>

namespace vp6 {

struct DspTable;
struct Vp6DecoderState;
struct YuvFrame;

inline constexpr int kPostProcLevels = 5;  // 0 (none) .. 4

// The statistics the level rule reads (seconds; 0 means not measured yet).
struct PostProcTiming {
  std::uint32_t target;  // postProcTarget, percent
  std::uint32_t level;   // postProcLevel chosen last time
  double lastDecodeTime;
  double meanDecodeTime;
  double meanPostTime[kPostProcLevels];
};

struct PostProcChoice {
  int level;              // 0..4
  double meanDecodeTime;  // the statistic after the choice (reset to the last decode time when over budget)
};

// The level rule as a pure function of the statistics.
PostProcChoice ChoosePostProcLevel(const PostProcTiming& timing);
// Applies the rule to the decoder state: updates meanDecodeTime and returns the level (the
// caller stores it as postProcLevel).
int ChoosePostProcLevel(Vp6DecoderState& state);

// One plane: decoded source (with at least 5 replicated border rows above it) and the
// post-processed target (with a writable one-pixel ring around it at levels 3 and 4).
struct PostProcPlane {
  const std::uint8_t* source;
  std::int32_t sourceStride;
  std::uint8_t* target;
  std::int32_t targetStride;
  std::int32_t width;   // multiple of 8
  std::int32_t height;  // multiple of 8
};

// A picture of one (luma only) or three planes (luma, U, V; chroma of half the luma size).
struct PostProcPicture {
  PostProcPlane planes[3];
  int planeCount;
};

// Work space: activity needs one entry per 8x8 block of all planes; boundTable 512 entries.
struct PostProcBuffers {
  std::int32_t* activity;
  std::int32_t* boundTable;
};

// Post-processes the picture at level 1..4 with the quantiser 0..63 through the routines of dsp
// (the process-wide table for the decoder; tests pass a table of either level).
void PostProcessPicture(const PostProcPicture& picture, int level, int quantiser, const PostProcBuffers& buffers,
                        const DspTable& dsp);

// Fills the one-pixel ring around a plane from its edge pixels.
void FillPlaneRing(std::uint8_t* plane, std::int32_t stride, int width, int height);

// Post-processes the decoder's output frame into its post-processed frame at the level with
// the quantiser, and returns that frame.
const YuvFrame* PostProcessFrame(Vp6DecoderState& state, int level, int quantiser);

}  // namespace vp6
