// Encoded streams for the decode benchmarks: a key frame followed by inter
// frames of a moving synthetic scene, at the sizes and quantisers the
// benchmarks report (640 x 368 and 1280 x 720; quantisers 20, 40, 55).
#pragma once

#include <vector>

#include "vp6enc/writer/stream_file.h"

namespace vp6writer {

struct BenchStreamOptions {
  int width = 640;
  int height = 368;
  int quantiser = 40;
  int frames = 30;  // the first is the key frame
  bool huffman = false;
  bool loopFilter = false;
  int grain = 3;  // per-frame noise amplitude, so that inter frames carry residuals
};

// Payloads of the stream; every frame after the first is an inter frame.
std::vector<Payload> MakeBenchStream(const BenchStreamOptions& options);
// A single key frame of a detailed picture.
Payload MakeBenchKeyFrame(int width, int height, int quantiser);

}  // namespace vp6writer
