#pragma once
// FLV files whose video is the fake decoder's payloads.
#include <cstdint>
#include <vector>

#include "fake_vp6.h"
#include "flvwriter/flv_writer.h"

namespace flvtest {

struct FakeVideo {
  std::vector<std::uint32_t> timestamps;
  std::uint32_t keyEvery = 10;  // serial k is a key frame when k % keyEvery == 0
  std::uint16_t width = 64, height = 32;
  bool alpha = false;
};

// Codec 4 (or 5 with alpha) tags for the fake decoder; tag k carries serial k.
inline void AddFakeVideo(flvwriter::FlvWriter& w, const FakeVideo& v) {
  for (std::uint32_t k = 0; k < v.timestamps.size(); ++k) {
    const bool key = k % v.keyEvery == 0;
    const auto picture = key ? fakevp6::KeyPayload(k, v.width, v.height) : fakevp6::InterPayload(k);
    if (v.alpha) {
      const std::uint32_t a = k | fakevp6::kAlphaSerialBit;
      const auto alpha = key ? fakevp6::KeyPayload(a, v.width, v.height) : fakevp6::InterPayload(a);
      w.Video(v.timestamps[k], flvwriter::Vp6AlphaData(key, picture, alpha));
    } else {
      w.Video(v.timestamps[k], flvwriter::Vp6Data(key, picture));
    }
  }
}

inline flvwriter::Bytes FakeVideoFile(const FakeVideo& v, const flvwriter::AmfArray* metadata = nullptr) {
  flvwriter::FlvWriter w;
  if (metadata != nullptr) w.Script(0, flvwriter::OnMetaData(*metadata));
  AddFakeVideo(w, v);
  return w.bytes();
}

}  // namespace flvtest
