#pragma once
// What the importer needs from a sequence parameter set: the profile, the picture's coded size and
// cropping, the sampling and bit depth the decoder must support, and the VUI's pixel aspect ratio
// and colour signal.
#include <cstddef>
#include <cstdint>

#include "picture/bgra_tables.h"

namespace h264 {

struct SequenceParameters {
  std::uint32_t id = 0;
  std::uint8_t profile = 0;
  std::uint8_t level = 0;
  std::uint32_t chromaFormat = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  std::uint32_t bitDepthLuma = 8;
  std::uint32_t bitDepthChroma = 8;
  bool frameMbsOnly = true;      // false: the stream may code fields
  std::uint32_t codedWidth = 0;  // macroblocks × 16
  std::uint32_t codedHeight = 0;
  std::uint32_t width = 0;  // after the frame cropping
  std::uint32_t height = 0;
  std::uint32_t maxRefFrames = 0;
  // VUI; sarWidth/sarHeight are 0 when no aspect ratio is signalled
  std::uint32_t sarWidth = 0;
  std::uint32_t sarHeight = 0;
  bool colourSignalled = false;  // video_signal_type present
  bool fullRange = false;
  std::uint8_t matrixCoefficients = 2;  // 2: unspecified
  bool reorderSignalled = false;        // bitstream_restriction present
  std::uint32_t maxReorderFrames = 0;
};

// Parses a whole SPS unit (its one-byte header included). Returns null on success, else why not.
const char* ParseSequenceParameters(const std::uint8_t* unit, std::size_t size, SequenceParameters* sps);

// Null when the decoder handles the stream, else a reason for people (interlaced or field coding,
// sampling other than 4:2:0, more than 8 bits per sample).
const char* UnsupportedFeature(const SequenceParameters& sps);

// The matrix and range the pictures are converted by: the VUI's where it says, otherwise BT.601
// limited range below 720 lines and BT.709 limited range from 720 lines.
picture::ColourSpace ColourSpaceOf(const SequenceParameters& sps);

}  // namespace h264
