// A minimal FLV file around VP6 payloads: the header, an onMetaData tag with frame rate and size,
// and one video tag per frame (codec 4, or codec 5 with the alpha payload behind the picture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vp6enc/writer/stream_file.h"

namespace vp6writer {

struct FlvVideo {
  std::vector<Payload> pictures;
  std::vector<Payload> alphas;  // empty, or one per picture
  std::vector<bool> keyFrames;  // one per picture
  double framesPerSecond = 30;
  int width = 0;
  int height = 0;
};

std::vector<uint8_t> PackFlv(const FlvVideo& video);
bool WriteFlv(const std::string& path, const FlvVideo& video);

}  // namespace vp6writer
