#pragma once
// The importer's H.264 decoder (FLV codec 7): an adapter over libopenh264. It unwraps FLV's
// sequence headers (decoder configuration records) and length-prefixed units, hands the decoder one
// access unit per tag as a start-code stream, and gives the pictures back in presentation order,
// each with its presentation time (tag time + composition offset), carried through the library.
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/video_decoder.h"
#include "h264/sequence_parameters.h"

namespace h264 {

// The picture Receive announced: 4:2:0 planes as the decoder holds them (valid until the next Send,
// Receive, Drain or Flush).
struct DecodedPicture {
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  std::int32_t strides[2] = {0, 0};  // luma, chroma
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  picture::ColourSpace colour;
};

// What the active sequence parameter set says about the pictures.
struct StreamDescription {
  std::uint32_t width = 0;  // coded size minus cropping
  std::uint32_t height = 0;
  std::uint32_t sarWidth = 0;  // 0 when not signalled
  std::uint32_t sarHeight = 0;
  picture::ColourSpace colour;
  std::uint8_t profile = 0;
  std::uint8_t level = 0;
};

class H264Decoder;
std::unique_ptr<H264Decoder> CreateH264Decoder(const codec::VideoSettings& settings);

class H264Decoder : public codec::VideoDecoder {
 public:
  // Whether a sequence header has been accepted (by Probe or Send).
  virtual bool Configured() const = 0;
  virtual StreamDescription Description() const = 0;
  // The picture the last successful Receive announced; null planes when there is none.
  virtual DecodedPicture Picture() const = 0;
};

}  // namespace h264
