/*
 * Turns a synthetic panning scene into encoded payloads. The stream builder feeds one Encoder
 * frame after frame, since inter frames predict from the state earlier calls left in it. The
 * single key frame needs no such history and uses a fresh encoder with default settings.
 */
#include "vp6enc/writer/bench_streams.h"

#include <algorithm>

#include "vp6enc/writer/encoder.h"
#include "vp6enc/writer/picture.h"

namespace vp6writer {

namespace {

void AddGrain(Picture& p, int amplitude, uint32_t seed) {
  if (amplitude <= 0) return;
  // The + 1 lets seed 0 start at 1, because a xorshift state of 0 would stay 0.
  uint32_t s = seed * 2654435761U + 1;
  for (uint8_t& v : p.y) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Maps s to -amplitude..amplitude; amplitude 3 gives s % 7 - 3.
    const int n = static_cast<int>(s % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
    v = static_cast<uint8_t>(std::clamp(v + n, 0, 255));
  }
}

}  // namespace

std::vector<Payload> MakeBenchStream(const BenchStreamOptions& o) {
  EncoderConfig config;
  config.version = 8;
  config.profile = 3;
  config.filterMode = 2;
  config.huffman = o.huffman;
  config.loopFilter = o.loopFilter ? 2 : 0;
  config.searchRange = 8;
  config.thoroughSearch = false;
  Encoder encoder(config);
  std::vector<Payload> payloads;
  for (int frame = 0; frame < o.frames; ++frame) {
    FrameControl control;
    control.keyFrame = frame == 0;
    control.quantiser = o.quantiser;
    Picture picture = MakeScene(Motion::Pan, o.width, o.height, frame);
    AddGrain(picture, o.grain, static_cast<uint32_t>(frame));
    payloads.push_back(encoder.Encode(picture, control));
  }
  return payloads;
}

Payload MakeBenchKeyFrame(int width, int height, int quantiser) {
  Encoder encoder(EncoderConfig{});
  FrameControl control;
  control.keyFrame = true;
  control.quantiser = quantiser;
  return encoder.Encode(MakeScene(Motion::Pan, width, height, 0), control);
}

}  // namespace vp6writer
