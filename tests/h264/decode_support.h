#pragma once
// Drives the H.264 adapter over the video tags of an FLV file, as the importer does: sequentially
// from the start, or from an IDR picture after a flush until a wanted picture has come out.
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "flvwriter/flv_writer.h"
#include "h264/avc_tag.h"
#include "h264/h264_decoder.h"

namespace h264test {

struct OutPicture {
  std::int64_t timeMs = 0;
  bool key = false;
  bool reference = true;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> yuv;  // packed Y, U, V of the picture area
};

struct VideoTag {
  std::uint32_t timeMs = 0;
  flvwriter::Bytes data;
};

inline std::vector<VideoTag> VideoTagsOf(std::span<const std::uint8_t> file) {
  std::vector<VideoTag> tags;
  for (const flvwriter::TagView& t : flvwriter::ReadTags(file))
    if (t.type == flvwriter::kVideoTag) tags.push_back({t.timestampMs, t.data});
  return tags;
}

inline OutPicture CopyPicture(const h264::DecodedPicture& p, const codec::PictureInfo& info) {
  OutPicture out;
  out.timeMs = info.timeMs;
  out.key = info.key;
  out.reference = info.reference;
  out.width = static_cast<int>(p.width);
  out.height = static_cast<int>(p.height);
  for (std::uint32_t y = 0; y < p.height; ++y)
    out.yuv.insert(out.yuv.end(), p.planes[0] + y * p.strides[0], p.planes[0] + y * p.strides[0] + p.width);
  for (int plane = 1; plane < 3; ++plane)
    for (std::uint32_t y = 0; y < (p.height + 1) / 2; ++y)
      out.yuv.insert(out.yuv.end(), p.planes[plane] + y * p.strides[1],
                     p.planes[plane] + y * p.strides[1] + (p.width + 1) / 2);
  return out;
}

// Takes every picture that has come out.
inline void Collect(h264::H264Decoder& decoder, std::vector<OutPicture>* out) {
  codec::PictureInfo info;
  while (decoder.Receive(&info).ok()) {
    out->push_back(CopyPicture(decoder.Picture(), info));
    decoder.Output(nullptr);
  }
}

struct SequentialResult {
  std::vector<OutPicture> pictures;
  std::vector<std::string> failures;  // reasons of tags the decoder did not take
};

inline SequentialResult DecodeAll(const std::vector<VideoTag>& tags) {
  SequentialResult result;
  auto decoder = h264::CreateH264Decoder(codec::VideoSettings{});
  for (const VideoTag& tag : tags) {
    const codec::VideoResult r =
        decoder->Send(codec::VideoPacket{tag.data.data(), static_cast<std::uint32_t>(tag.data.size()), tag.timeMs});
    if (!r.ok()) result.failures.push_back(r.reason);
    Collect(*decoder, &result.pictures);
  }
  decoder->Drain();
  Collect(*decoder, &result.pictures);
  return result;
}

inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

}  // namespace h264test
