#pragma once
// Puts coded video frames and an MP3 stream into one FLV file: onMetaData first, then video and audio tags
// interleaved by time, as recorders write them.
#include <vector>

#include "flvwriter/flv_writer.h"
#include "flvwriter/mp3_fixture.h"

namespace demogen {

struct CodedFrame {
  bool key = false;
  flvwriter::Bytes picture;  // the codec's bytes (for VP6 the payload without the adjustment byte)
  flvwriter::Bytes alpha;    // VP6 with alpha only
};

struct FlvContent {
  int width = 0;
  int height = 0;
  double frameRate = 25;
  flvwriter::VideoCodec codec = flvwriter::kVp6;
  std::vector<CodedFrame> video;
  const flvwriter::Mp3Stream* audio = nullptr;  // none when null
};

// Frame k is stamped floor(k × 1000 / frameRate) ms; MP3 frame j at j × samples per frame / rate.
flvwriter::Bytes AssembleFlv(const FlvContent& content);

}  // namespace demogen
